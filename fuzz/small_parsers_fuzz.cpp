// The small readers of other programs' and our own files: version stamps, IDEA's
// idea.properties and product-info.json. The first input byte picks the reader, the rest is
// the file's content.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/archive/zip_names.h"
#include "base/path_rules.h"
#include "core/install/idea_home.h"
#include "core/install/installed_version.h"
#include "fuzz_check.h"

namespace fs = std::filesystem;
namespace iv = mv::installedversion;
namespace ih = mv::ideahome;
namespace pr = mv::pathrules;

namespace {

// Never freed: the exit handler that removes the folder still needs it.
const fs::path* gWorkDir = nullptr;

// Creates the folder on first use and returns the same one for the rest of the process, so the
// check functions share it and each works in its own subfolder.
const fs::path& workDir() {
  if (!gWorkDir) {
    std::string tmpl = (fs::temp_directory_path() / "mv-fuzz-parsers-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside tmpl's own buffer, so the path may be built from tmpl
    // only after this call.
    if (!mkdtemp(tmpl.data())) std::abort();
    gWorkDir = new fs::path(tmpl);
    std::atexit([] {
      // The error_code overload does not throw on a failed removal; an exception leaving an exit
      // handler would terminate the process.
      std::error_code ec;
      fs::remove_all(*gWorkDir, ec);
    });
  }
  return *gWorkDir;
}

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the content is flushed
  // before a reader opens the file. Truncation drops what an earlier, longer input left there.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Round trip: reads a stamp from fuzzed bytes, writes the values it got, reads them again and
// expects no change.
void checkStamp(mv::fuzz::InputReader& in) {
  const std::string key = in.Text(32);
  const std::string content = in.Rest();
  const fs::path folder = workDir() / "stamp";
  const fs::path again = workDir() / "stamp-again";
  std::error_code ec;
  // The folders outlive a single input, so stamps of earlier ones are cleared first. Nothing
  // exists yet on the first run, hence the ignored error.
  fs::remove_all(folder, ec);
  fs::remove_all(again, ec);
  writeFile(iv::installedVersionPathFor(folder.string(), key), content);

  const iv::installedStamp read = iv::readInstalledStamp(folder.string(), key);
  FUZZ_CHECK(mv::text::TrimSpace(read.Version) == read.Version && mv::text::TrimSpace(read.InstallPath) == read.InstallPath,
             "stamp values not trimmed: '%s' '%s'", read.Version.c_str(), read.InstallPath.c_str());
  // Writing is JSON, which holds text only; a stamp of other bytes is not ours to keep.
  if (read.Version.empty() || !mv::archives::IsValidUTF8(read.Version) ||
      !mv::archives::IsValidUTF8(read.InstallPath))
    return;
  // Written to a second folder, so the reread sees only what the writer produced and not the
  // fuzzed original.
  FUZZ_CHECK(iv::writeInstalledStamp(again.string(), key, read.Version, read.InstallPath).has_value(),
             "cannot write the stamp back");
  const iv::installedStamp reread = iv::readInstalledStamp(again.string(), key);
  FUZZ_CHECK(reread.Version == read.Version && reread.InstallPath == read.InstallPath,
             "stamp changed on the way through writing: '%s' '%s' -> '%s' '%s'", read.Version.c_str(),
             read.InstallPath.c_str(), reread.Version.c_str(), reread.InstallPath.c_str());
  FUZZ_CHECK(!iv::versionsDiffer(read.Version, read.Version), "a version differs from itself: '%s'",
             read.Version.c_str());
}

void checkIdeaProperties(mv::fuzz::InputReader& in) {
  const std::string content = in.Rest();
  const fs::path home = workDir() / "idea";
  writeFile(home / "bin" / "idea.properties", content);
  // Fixed and well-formed, so only the properties file varies between inputs.
  writeFile(home / "product-info.json", R"({"version": "2024.1.2", "productCode": "IC"})");

  const std::string override = ih::pluginsPathFromIdeaProperties(home.string());
  // Holds in one direction only: the search covers the raw bytes, so a key inside a comment line
  // counts as present, and an empty override is accepted then.
  if (content.find("idea.plugins.path") == std::string::npos)
    FUZZ_CHECK(override.empty(), "an override without the key: '%s'", override.c_str());
  if (!override.empty())
    FUZZ_CHECK(pr::CleanedForm(override) == override, "override not cleaned: '%s'", override.c_str());
  // The plugin folder is never inside the installation itself.
  if (auto dir = ih::resolveIDEAUserPluginsDir(home.string()))
    FUZZ_CHECK(!ih::pathInside(*dir, home.string()), "plugin folder inside the IDEA home: '%s'", dir->c_str());
}

void checkProductInfo(mv::fuzz::InputReader& in) {
  const std::string content = in.Rest();
  const fs::path home = workDir() / "info";
  writeFile(home / "product-info.json", content);
  auto info = ih::readIDEAProductInfo(home.string());
  // Rejecting the content is a valid outcome, provided the error says why.
  if (!info) {
    FUZZ_CHECK(!info.error().Message().empty(), "failure without a message");
    return;
  }
  const std::string name = ih::guessDataDirectoryName(&*info);
  if (name.empty()) return;
  FUZZ_CHECK(name.starts_with("IdeaIC") || name.starts_with("IntelliJIdea"), "odd data folder name '%s'",
             name.c_str());
  // 6 and 12 are the lengths of the two prefixes: "IdeaIC2024.1" leaves "2024.1".
  const std::string version = name.substr(name.starts_with("IdeaIC") ? 6 : 12);
  // The first and last dot coincide when there is one, and both are npos when there is none;
  // "2024.1.2" has them at 4 and 6 and fails.
  FUZZ_CHECK(version.find('.') == version.rfind('.'), "more than two version parts in '%s'", name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mv::fuzz::InputReader in(data, size);
  switch (in.Byte() % 3) {
    case 0: checkStamp(in); break;
    case 1: checkIdeaProperties(in); break;
    default: checkProductInfo(in); break;
  }
  return 0;
}
