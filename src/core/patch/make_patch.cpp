// MakePatch: both packages unpacked by the installer's own extraction into a scratch folder,
// both trees hashed, every new file matched to the old tree (same content anywhere: reused;
// same path, other content: a delta; else new), and the patch written beside OUT under a
// temporary name that becomes OUT only when complete.
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/archive/extract.h"
#include "core/patch/container.h"
#include "core/patch/frames.h"
#include "core/patch/contents.h"
#include "core/patch/patch.h"
#include "core/patch/tree.h"
#include "platform/mapped_file.h"
#include "platform/safe_remove.h"

namespace mv::patch {
namespace {

// Removes the scratch folder however MakePatch ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string path) : path_(std::move(path)) {}
  // A destructor cannot return an error, so the result of the removal is dropped.
  ~ScratchFolder() { (void)platform::RemoveTreeBeneath(pathrules::Dir(path_), pathrules::Base(path_)); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Chooses a source for each new file and counts the choices in report. The tests run from cheapest
// to dearest: an old file with the same content costs no patch data, a delta costs a little, and a
// new file is stored whole.
PatchContents planPatch(const Tree& oldTree, const Tree& newTree, const MakePatchOptions& options,
                        MakePatchReport& report) {
  // Both maps point into oldTree.files, which must stay unchanged while they are in use.
  std::unordered_map<std::string, const TreeFile*> oldByPath;
  std::unordered_map<std::string, const TreeFile*> oldByContent;  // the first old path in byte order
  for (const TreeFile& f : oldTree.files) {
    oldByPath.emplace(f.path, &f);
    // emplace keeps the first file of a given content. ScanTree sorts by path, so the choice among
    // identical files is the same on each run.
    oldByContent.emplace(f.sha256, &f);
  }
  PatchContents m;
  m.fromVersion = options.fromVersion;
  m.toVersion = options.toVersion;
  m.dirs = newTree.dirs;
  // Keyed by old path, so an old file that serves several new ones is listed once;
  // ContentsFromJson refuses duplicates.
  std::map<std::string, std::string> used;
  std::set<std::string> newPaths;
  for (const TreeFile& f : newTree.files) {
    newPaths.insert(f.path);
    PatchFileEntry e{f.path, f.size, f.mode, f.sha256, FileSource::New, {}};
    const auto samePath = oldByPath.find(f.path);
    const auto sameContent = oldByContent.find(f.sha256);
    // An empty file costs nothing to make and needs no old file to be in place.
    if (f.size == 0) {
      report.added++;
    } else if (samePath != oldByPath.end() && samePath->second->sha256 == f.sha256) {
      e.source = FileSource::Unchanged;
      e.oldPath = f.path;
      report.unchanged++;
    } else if (sameContent != oldByContent.end()) {
      // The content exists under another path, as after a move or rename.
      e.source = FileSource::Unchanged;
      e.oldPath = sameContent->second->path;
      report.unchanged++;
    } else if (samePath != oldByPath.end() && samePath->second->size > 0) {
      // An empty old file offers nothing to match against, so the new file is stored as new
      // instead.
      e.source = FileSource::Delta;
      e.oldPath = f.path;
      report.delta++;
    } else {
      report.added++;
    }
    // at() cannot throw: oldPath was taken from a file of the old tree in the branches above.
    if (e.source != FileSource::New) used.emplace(e.oldPath, oldByPath.at(e.oldPath)->sha256);
    m.files.push_back(std::move(e));
  }
  // Counted by path alone. A file moved from a.txt to b.txt adds one to unchanged, for b.txt, and
  // one to removed, for a.txt.
  for (const TreeFile& f : oldTree.files)
    if (!newPaths.contains(f.path)) report.removed++;
  m.oldFiles.assign(used.begin(), used.end());
  for (const TreeFile& f : oldTree.files)
    if (!used.contains(f.path)) m.oldUnread.push_back(f.path);
  return m;
}

// Compresses one file into the scratch folder's frame file and adds it to the patch.
Result<void> addFrame(PatchWriter& writer, const PatchFileEntry& e, const std::string& oldRoot,
                      const std::string& newRoot, const platform::FileHandle& scratch, const MakePatchOptions& options) {
  platform::FileHandle input = MV_TRY(OpenFileBeneath(newRoot, e.path));
  const platform::MappedFile inputMap = MV_TRY(platform::MapForRead(input));
  // Not assigned for a new file; with an empty reference CompressFrame compresses the input on its
  // own.
  platform::MappedFile referenceMap;
  if (e.source == FileSource::Delta) {
    // This handle closes at the end of the block while the mapping is read further down, so the
    // mapping must outlive it.
    platform::FileHandle reference = MV_TRY(OpenFileBeneath(oldRoot, e.oldPath));
    referenceMap = MV_TRY(platform::MapForRead(reference));
  }
  const std::span<const unsigned char> in(inputMap.Data(), inputMap.Size());
  const std::span<const unsigned char> ref(referenceMap.Data(), referenceMap.Size());
  // The larger file decides. For 5,000,000 and 3,000,000 bytes the highest set bit is 22, giving a
  // window log of 23 (8 MiB), unless maxWindowLog is lower.
  const int windowLog = WindowLogFor(ref.size(), in.size(), options.maxWindowLog);
  std::uint64_t frameBytes = 0;
  {
    // The frame goes to disk first because AddMember needs its size up front, and that is known
    // only after compression. The block ends the writing handle; a fresh one then reads from the
    // start.
    platform::FileHandle frame = MV_TRY(platform::CreateFileIn(scratch, "frame", 0600));
    frameBytes = MV_TRY(CompressFrame(in, ref, options.level, windowLog, frame));
    MV_TRY(frame.Close());
  }
  platform::FileHandle frame = MV_TRY(platform::OpenForReadIn(scratch, "frame"));
  return writer.AddMember(std::string(kDataPrefix) + e.path, frame, frameBytes);
}

Result<void> writePatch(const PatchContents& m, const std::string& oldRoot, const std::string& newRoot,
                        const platform::FileHandle& scratch, const std::string& outPatch,
                        const MakePatchOptions& options) {
  platform::FileHandle outFolder =
      MV_TRY(platform::OpenFolderLinkSafe(pathrules::Dir(outPatch), platform::MissingFolders::Create));
  const std::string name = pathrules::Base(outPatch);
  const std::string partName = name + ".part";
  // The lambda gathers all failures into one result, so the partial file is removed in one place,
  // after the writer has been destroyed.
  auto written = [&]() -> Result<void> {
    platform::FileHandle out = MV_TRY(platform::CreateFileIn(outFolder, partName, 0644));
    auto writer = MV_TRY(PatchWriter::Create(std::move(out)));
    // Must come first: ReadManifestText takes the first member as the manifest.
    MV_TRY(writer->AddMember(kManifestMember, ContentsToJson(m)));
    // Counts uncompressed sizes of the files that get a frame. Empty files add 0, so done reaches
    // total although the loop skips them.
    std::uint64_t total = 0, done = 0;
    for (const PatchFileEntry& e : m.files)
      if (e.source != FileSource::Unchanged) total += e.size;
    for (const PatchFileEntry& e : m.files) {
      if (e.source == FileSource::Unchanged || e.size == 0) continue;
      MV_TRY(addFrame(*writer, e, oldRoot, newRoot, scratch, options));
      done += e.size;
      if (options.progress) options.progress(done, total);
    }
    return writer->Finish();
  }();
  if (!written) {
    (void)platform::RemoveFileIn(outFolder, partName);
    return written;
  }
  // Finish has synced the data by now, so the final name never stands for a half-written patch.
  // Syncing the folder afterwards makes the rename itself last.
  MV_TRY(platform::RenameIn(outFolder, partName, name));
  return platform::SyncFolder(outFolder);
}

}  // namespace

Result<MakePatchReport> MakePatch(const std::string& oldPackage, const std::string& newPackage,
                                  const std::string& outPatch, const MakePatchOptions& options) {
  const std::string scratchPath = MV_TRY(platform::CreateScratchFolder("mv-make-patch-"));
  // Declared right after the folder is made, so each later return removes it. Locals are destroyed
  // in reverse order, which closes scratchFolder before the removal.
  const ScratchFolder scratch(scratchPath);
  const std::string oldRoot = pathrules::Join(scratchPath, "old");
  const std::string newRoot = pathrules::Join(scratchPath, "new");
  if (auto r = archives::ExtractWithProgress(oldPackage, oldRoot, {}); !r)
    return Fail(Error::Wrap("解压旧版本安装包失败：", std::move(r).error()));
  if (auto r = archives::ExtractWithProgress(newPackage, newRoot, {}); !r)
    return Fail(Error::Wrap("解压新版本安装包失败：", std::move(r).error()));
  const Tree oldTree = MV_TRY(ScanTree(oldRoot));
  const Tree newTree = MV_TRY(ScanTree(newRoot));

  MakePatchReport report;
  const PatchContents manifest = planPatch(oldTree, newTree, options, report);
  platform::FileHandle scratchFolder =
      MV_TRY(platform::OpenFolderLinkSafe(scratchPath, platform::MissingFolders::Refuse));
  if (auto r = writePatch(manifest, oldRoot, newRoot, scratchFolder, outPatch, options); !r)
    return Fail(Error::Wrap("制作增量包失败：", std::move(r).error()));
  // Measured on the finished file, so it includes the tar headers and the manifest, not just the
  // frames.
  report.patchBytes = static_cast<std::uint64_t>(
      MV_TRY(platform::InspectEntry(outPatch, platform::LinkAtPath::Follow)).size);
  return report;
}

}  // namespace mv::patch
