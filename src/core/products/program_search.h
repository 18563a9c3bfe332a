#pragma once
// Finding a product's entry program inside its unpacked folder. Packages are unpacked as
// their makers built them, so the program is found by name, bounded by depth.
#include <string>
#include <vector>

#include "base/error.h"

namespace mv::openproduct {

//! The names in folder (without "." and ".."), in ascending byte order; a listing failure
//! comes back as the system's error.
Result<std::vector<std::string>> sortedEntryNames(const std::string& folder);

//! True when a file-system query of path succeeds and does not report a folder.
bool fileExists(const std::string& path);

//! Depth-first walk below root (entries in ascending byte order, links to folders not followed,
//! unreadable folders passed over, folders deeper than maxDepth not entered). For each wanted
//! name (last element of each candidate, compared ignoring letter case) records the first file
//! met; answers the path of the first candidate that was found, or "".
std::string findNamedRunnableUnder(const std::string& root, const std::vector<std::string>& candidates,
                                   int maxDepth);

//! The same walk; answers the first file that is a program: its name ends with ".exe" (ignoring
//! case), or it is a regular file this system may execute. "" when there is none.
std::string findRunnableUnder(const std::string& root, int maxDepth);

//! Both searches above in one walk: named as findNamedRunnableUnder (candidates, namedDepth)
//! and runnable as findRunnableUnder (runnableDepth); a depth below 0 leaves that search out.
//! The walk ends as soon as the answers are settled; runnable is only settled when named is
//! empty, as that is when it is wanted.
struct ProgramHits {
  std::string named;
  std::string runnable;
};
ProgramHits findProgramsUnder(const std::string& root, const std::vector<std::string>& candidates, int namedDepth,
                              int runnableDepth);

//! The candidate names plus, for each "x.exe", "x" right after it: on this system the vendor's
//! programs may ship without the Windows extension.
std::vector<std::string> withNativeProgramNames(const std::vector<std::string>& candidates);

}  // namespace mv::openproduct
