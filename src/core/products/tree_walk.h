#pragma once
// The bounded depth-first walk of a product folder, done with folder handles (openat,
// fstatat) and the listing's entry types, so that a file costs no path lookup of its own.
#include <functional>
#include <string>

namespace mv::openproduct {

//! A file (anything that is not a folder; links are not followed) met by walkFiles.
struct WalkedFile {
  int dirFd;                // the folder holding it, for the *at() calls
  const std::string& name;  // its name in that folder
  const std::string& path;  // root joined with the names below it
  unsigned char type;       // the listing's DT_* type (may be DT_UNKNOWN)
  int depth;                // of the folder holding it: 0 for the root
};

//! Visits the files below root depth-first, the entries of each folder in ascending byte
//! order, folders and files together; a folder whose depth (0 for root) would exceed
//! maxDepth is not entered, and an unreadable one is passed over. visit returns true to end
//! the walk; so does walkFiles when it ended that way.
bool walkFiles(const std::string& root, int maxDepth, const std::function<bool(const WalkedFile&)>& visit);

//! True when the file is a regular file (links followed) this process may execute.
bool isExecutableFile(const WalkedFile& file);

}  // namespace mv::openproduct
