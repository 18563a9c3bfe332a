// Applying a patch: either raw fuzzed patch bytes, or a patch written from a fuzzed list of
// files (paths, sources, old paths, contents with their true digests, member names), applied
// to a small installed tree into a scratch folder deep below the work folder. Nothing may
// appear outside the scratch folder, the installed tree never changes, a failure leaves no
// scratch folder, and a success holds exactly the manifest's files with their digests.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/patch/container.h"
#include "core/patch/patch.h"
#include "fuzz_check.h"
#include "platform/digest.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The folder all runs of this process work in, removed when the process ends.
const fs::path& workDir() {
  static fs::path* dir = nullptr;
  if (!dir) {
    std::string tmpl = (fs::temp_directory_path() / "mv-fuzz-patch-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = new fs::path(tmpl);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(*dir, ec);
    });
  }
  return *dir;
}

std::string sha256(std::string_view data) {
  auto d = mv::platform::MakeDigest(mv::platform::DigestKind::SHA256);
  (*d)->Update(data.data(), data.size());
  return (*d)->FinishHex();
}

std::string frame(std::string_view data, std::string_view reference) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  if (!reference.empty()) ZSTD_CCtx_refPrefix(c, reference.data(), reference.size());
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const size_t n = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(c);
  out.resize(ZSTD_isError(n) ? 0 : n);
  return out;
}

void writeFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file below root by relative path, with its content; folders as "/".
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    out[rel] = it->is_directory() ? "/" : readFile(it->path());
  }
  return out;
}

const std::map<std::string, std::string> kInstalled = {{"lib/a", "alpha alpha alpha"}, {"b", "bravo"}};

// A patch from fields: each file a path, a source, an old path, content and a member name.
bool writeStructured(mv::fuzz::InputReader& in, const fs::path& patch) {
  json files = json::array(), old = json::array(), dirs = json::array();
  std::set<std::string> oldSeen;
  std::vector<std::pair<std::string, std::string>> members;
  while (!in.Empty() && files.size() < 6) {
    const uint8_t choice = in.Byte();
    std::string path = in.Text(48);
    if (choice & 0x40) {
      dirs.push_back(path);
      continue;
    }
    const char* sources[] = {"new", "delta", "unchanged"};
    const char* source = sources[choice % 3];
    std::string oldPath = (choice & 0x08) ? in.Text(48) : ((choice & 0x10) ? "lib/a" : "b");
    std::string content = in.Text(64);
    const auto known = kInstalled.find(oldPath);
    if (std::string(source) == "unchanged" && known != kInstalled.end() && !(choice & 0x20)) content = known->second;
    json f = {{"path", path}, {"size", content.size()}, {"mode", 0644 | (choice & 0x80 ? 0111 : 0)},
              {"sha256", sha256(content)}, {"source", source}};
    if (std::string(source) != "new") {
      f["old"] = oldPath;
      if (oldSeen.insert(oldPath).second)
        old.push_back({{"path", oldPath}, {"sha256", sha256(known != kInstalled.end() ? known->second : "")}});
    }
    files.push_back(f);
    if (std::string(source) != "unchanged" && !content.empty()) {
      const std::string name = (choice & 0x04) ? in.Text(48) : "data/" + path;
      members.emplace_back(name, frame(content, std::string(source) == "delta" && known != kInstalled.end()
                                                    ? std::string_view(known->second) : std::string_view()));
    }
  }
  const json manifest = {{"format", 1}, {"from", "1"}, {"to", "2"}, {"files", files}, {"dirs", dirs}, {"old", old}};
  auto folder = mv::platform::OpenFolderLinkSafe(patch.parent_path().string(), mv::platform::MissingFolders::Refuse);
  if (!folder) return false;
  auto file = mv::platform::CreateFileIn(*folder, patch.filename().string(), 0644);
  if (!file) return false;
  auto writer = mv::patch::PatchWriter::Create(std::move(*file));
  // Fuzzed names need not be UTF-8: the JSON writer replaces what is not.
  if (!writer || !(*writer)->AddMember(mv::patch::kManifestMember, manifest.dump(-1, ' ', false, json::error_handler_t::replace)))
    return false;
  for (const auto& [name, data] : members)
    if (!(*writer)->AddMember(name, data)) return false;
  return static_cast<bool>((*writer)->Finish());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mv::fuzz::InputReader in(data, size);
  const bool raw = in.Byte() & 1;
  const fs::path top = workDir() / "top";
  const fs::path installed = top / "installed";
  const fs::path scratch = top / "x" / "y" / "scratch";
  const fs::path patch = workDir() / "input.patch";
  std::error_code ec;
  fs::remove_all(top, ec);
  fs::remove(patch, ec);
  for (const auto& [path, content] : kInstalled) writeFile(installed / path, content);
  writeFile(top / "outside" / "secret", "secret");
  fs::create_directories(scratch.parent_path());
  const auto before = snapshot(top);

  if (raw) {
    writeFile(patch, in.Rest());
  } else if (!writeStructured(in, patch)) {
    return 0;
  }
  auto applied = mv::patch::ApplyPatch(patch.string(), installed.string(), scratch.string());

  // Outside the scratch folder nothing changed.
  auto after = snapshot(top);
  std::map<std::string, std::string> made;
  for (auto it = after.begin(); it != after.end();) {
    if (it->first == "x/y/scratch" || it->first.starts_with("x/y/scratch/")) {
      if (it->first != "x/y/scratch") made[it->first.substr(12)] = it->second;
      it = after.erase(it);
    } else {
      ++it;
    }
  }
  FUZZ_CHECK(after == before, "something outside the scratch folder changed");
  if (!applied) {
    FUZZ_CHECK(!fs::exists(scratch), "a failed apply left its scratch folder: %s", applied.error().Message().c_str());
    return 0;
  }
  auto manifest = mv::patch::ReadPatchContents(patch.string());
  FUZZ_CHECK(manifest.has_value(), "applied a patch whose manifest does not read");
  std::set<std::string> expected;
  auto expect = [&](const std::string& path) {
    expected.insert(path);
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      expected.insert(path.substr(0, slash));
  };
  for (const auto& d : manifest->dirs) expect(d);
  for (const auto& f : manifest->files) {
    FUZZ_CHECK(made.count(f.path) && sha256(made[f.path]) == f.sha256, "file %s wrong after success", f.path.c_str());
    expect(f.path);
  }
  for (const auto& [path, content] : made)
    FUZZ_CHECK(expected.count(path), "the scratch tree holds %s, which the manifest does not name", path.c_str());
  return 0;
}
