/*
 * Looks for programs in an unpacked folder with one bounded walk that can answer two questions at
 * once: where a file with a wanted name lies, and which runnable file comes first. Candidates are
 * reduced to lower-case last elements whose order is their rank. The walk's callback fills one
 * slot per name, and the best-ranked filled slot wins. The two single searches are the same walk
 * with the other search's depth set to -1.
 */
#include "core/products/program_search.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/files.h"

namespace mv::openproduct {
namespace {

// Accepts both slash kinds, whatever the system: "bin\Tool.exe/" gives "Tool.exe". A path of
// nothing but slashes gives "".
std::string lastElement(const std::string& p) {
  std::string s = p;
  std::replace(s.begin(), s.end(), '\\', '/');
  while (!s.empty() && s.back() == '/') s.pop_back();
  auto pos = s.rfind('/');
  return pos == std::string::npos ? s : s.substr(pos + 1);
}

bool endsWithExe(const std::string& lowerName) {
  return lowerName.size() >= 4 && lowerName.compare(lowerName.size() - 4, 4, ".exe") == 0;
}

// The wanted names of the named search: last elements, lower-cased, no empties or repeats.
std::vector<std::string> wantedNames(const std::vector<std::string>& candidates) {
  std::vector<std::string> wanted;
  for (const std::string& c : candidates) {
    std::string n = text::AsciiLower(lastElement(c));
    // Keeping the first of two equal names keeps its rank: {"A.exe", "b.exe", "a.EXE"} becomes
    // {"a.exe", "b.exe"}.
    if (!n.empty() && std::find(wanted.begin(), wanted.end(), n) == wanted.end()) wanted.push_back(n);
  }
  return wanted;
}

bool isRunnable(const platform::WalkedFile& f, const std::string& lowerName) {
  return endsWithExe(lowerName) || platform::IsExecutableIn(f.folder, f.name);
}

// What path is, links followed; a path that cannot be looked at counts as missing.
platform::PathKind kindOf(const std::string& path) {
  auto kind = platform::KindOfPath(path);
  return kind ? *kind : platform::PathKind::Missing;
}

}  // namespace

Result<std::vector<std::string>> sortedEntryNames(const std::string& folder) {
  std::vector<std::string> names = MV_TRY(platform::ListFolder(folder));
  std::sort(names.begin(), names.end());
  return names;
}

bool fileExists(const std::string& path) {
  platform::PathKind kind = kindOf(path);
  return kind != platform::PathKind::Missing && kind != platform::PathKind::Folder;
}

ProgramHits findProgramsUnder(const std::string& root, const std::vector<std::string>& candidates, int namedDepth,
                              int runnableDepth) {
  std::vector<std::string> wanted = wantedNames(candidates);
  std::vector<std::string> found(wanted.size());
  ProgramHits hits;
  // The walk has to reach as deep as the deeper search, and the named depth does not count without
  // wanted names. No candidates with depths 5 and 2 gives max(-1, 2) = 2; if both searches are out
  // the result is negative and nothing is walked.
  int depth = std::max(wanted.empty() ? -1 : namedDepth, runnableDepth);
  if (depth < 0) return hits;
  std::string lowerName;
  platform::WalkFiles(root, depth, [&](const platform::WalkedFile& f) {
    lowerName = text::AsciiLower(f.name);
    if (f.depth <= namedDepth) {
      auto it = std::find(wanted.begin(), wanted.end(), lowerName);
      if (it != wanted.end()) {
        std::string& slot = found[static_cast<size_t>(it - wanted.begin())];
        // The first file met keeps the slot, even if a later one of the same name lies less deep.
        if (slot.empty()) slot = f.path;
        // The first candidate's name outranks every other hit: the answer is known.
        if (it == wanted.begin()) return true;
      }
    }
    // While names are wanted, a runnable hit does not end the walk, because a named file may still
    // follow. The emptiness test comes first so that files after the hit are not checked for being
    // executable.
    if (hits.runnable.empty() && f.depth <= runnableDepth && isRunnable(f, lowerName)) {
      hits.runnable = f.path;
      if (wanted.empty()) return true;
    }
    return false;
  });
  // The slots are in candidate order, not in the order the files were met: for {"a.exe", "b.exe",
  // "c.exe"} with c.exe met before b.exe and no a.exe, the answer is b.exe.
  for (const std::string& path : found)
    if (!path.empty()) {
      hits.named = path;
      break;
    }
  return hits;
}

std::string findNamedRunnableUnder(const std::string& root, const std::vector<std::string>& candidates,
                                   int maxDepth) {
  return findProgramsUnder(root, candidates, maxDepth, -1).named;
}

std::string findRunnableUnder(const std::string& root, int maxDepth) {
  return findProgramsUnder(root, {}, -1, maxDepth).runnable;
}

std::vector<std::string> withNativeProgramNames(const std::vector<std::string>& candidates) {
  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    out.push_back(c);
    std::string l = text::AsciiLower(c);
    // The suffix is tested on the lower-cased copy but cut from the original, so "Tool.EXE" adds
    // "Tool". The length test keeps a plain ".exe" from adding an empty name.
    if (endsWithExe(l) && c.size() > 4) {
      std::string bare = c.substr(0, c.size() - 4);
      if (std::find(out.begin(), out.end(), bare) == out.end()) out.push_back(bare);
    }
  }
  return out;
}

}  // namespace mv::openproduct
