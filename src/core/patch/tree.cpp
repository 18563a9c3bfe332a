/*
 * Lists a folder tree with sizes, permission bits and SHA-256 digests, and holds the path check,
 * opening and hashing that other patch code uses too. ScanTree walks the root through scanFolder,
 * which calls itself for each folder and hashes each regular file. An entry that cannot be
 * recorded fails the scan, so a returned tree is complete.
 */
#include "core/patch/tree.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/archive/entry_path.h"
#include "core/archive/zip_names.h"
#include "platform/digest.h"

namespace mv::patch {
namespace {

std::string joined(std::string_view parent, std::string_view name) {
  return parent.empty() ? std::string(name) : fmt::format("{}/{}", parent, name);
}

Result<void> scanFolder(const std::string& root, const std::string& relative, Tree& tree) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  std::vector<std::string> names = MV_TRY(platform::ListFolder(folder));
  // Makes the order of dirs independent of how the file system lists names.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = joined(relative, name);
    // The manifest is JSON, which holds UTF-8 text only.
    if (!archives::IsValidUTF8(name))
      return Fail(fmt::format("{} 的名称不是 UTF-8，无法写入增量包清单", archives::Quote(path)), ErrorCode::Unsupported);
    const platform::EntryInfo info = MV_TRY(platform::InspectEntry(root + "/" + path, platform::LinkAtPath::Examine));
    if (info.kind == platform::PathKind::Folder) {
      tree.dirs.push_back(path);
      MV_TRY(scanFolder(root, path, tree));
    } else if (info.kind == platform::PathKind::File) {
      platform::FileHandle file = MV_TRY(OpenFileBeneath(root, path));
      Hashed hashed = MV_TRY(HashFile(file));
      // The size is the count of bytes hashed, so it and the digest describe the same read. The
      // mask turns 04755 into 0755, as ContentsFromJson takes nothing above 0777.
      tree.files.push_back({path, hashed.size, info.permissions & 0777u, std::move(hashed.sha256)});
    } else {
      // The list has no way to describe such an entry, so the scan fails rather than leave it out
      // silently.
      return Fail(fmt::format("{} 不是普通文件或目录，无法制作增量包", path), ErrorCode::Unsupported);
    }
  }
  return {};
}

}  // namespace

// The final sort matters: the walk visits folder "a" before "a.txt" and so meets "a/b" first, but
// '.' sorts before '/', which puts "a.txt" ahead.
Result<Tree> ScanTree(const std::string& root) {
  Tree tree;
  MV_TRY(scanFolder(root, "", tree));
  // Depth-first order already puts a parent before its children; the files are looked up by
  // path later, so they are kept in plain byte order.
  std::sort(tree.files.begin(), tree.files.end(), [](const TreeFile& a, const TreeFile& b) { return a.path < b.path; });
  return tree;
}

// Checks one component at a time. "/a", "a//b" and "a/" each produce an empty component and are
// refused; "..a" is an ordinary name and passes.
bool IsPlainRelativePath(std::string_view path) {
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string_view name = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
      return false;
    if (slash == std::string_view::npos) return true;
    // After a trailing slash start equals the length, which substr still accepts; the empty name
    // is refused on the next round.
    start = slash + 1;
  }
}

Result<platform::FileHandle> OpenFileBeneath(const std::string& root, std::string_view path) {
  const auto [parent, name] = platform::SplitLast(path);
  platform::FileHandle folder = MV_TRY(platform::OpenFolderBeneath(root, parent, platform::MissingFolders::Refuse));
  return platform::OpenForReadIn(folder, name);
}

// Reads from the handle's current position to the end, so a handle that was already read from
// gives the digest of the rest only.
Result<Hashed> HashFile(platform::FileHandle& file) {
  auto digest = MV_TRY(platform::MakeDigest(platform::DigestKind::SHA256));
  std::vector<char> buffer(1 << 20);
  Hashed hashed;
  while (true) {
    const size_t n = MV_TRY(file.ReadSome(buffer.data(), buffer.size()));
    if (n == 0) break;
    digest->Update(buffer.data(), n);
    hashed.size += n;
  }
  hashed.sha256 = digest->FinishHex();
  return hashed;
}

}  // namespace mv::patch
