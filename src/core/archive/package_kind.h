#pragma once
// Package kinds decided by the file name alone (no content is inspected).
#include <string>
#include <string_view>

#include "core/archive/progress.h"
#include "base/error.h"

namespace mv::archives {

//! The package extension of a file name or path, lower-cased: the first known extension it
//! ends with (".tar.xz" before ".xz"), else the text from its last ".", else "".
std::string PackageExt(std::string_view name);
//! The last path element without its package extension, letter case kept.
std::string PackageStem(std::string_view name);
//! The extension a download from url is stored under; unknown kinds give ".zip".
std::string PackageExtFromURL(std::string_view url);
//! The zip beside a package: same folder, the stem plus ".zip".
std::string SiblingZip(std::string_view path);

//! True for the kinds that ConvertArchiveToZip converts (".xz", ".txz", ".zst", ".tar.xz",
//! ".tar.zst").
bool IsConvertibleExt(std::string_view ext);

//! A zip (or executable) for the package at path: zips and executables come back unchanged,
//! tar.xz / tar.zst kinds are converted to SiblingZip(path), other kinds come back unchanged.
//! A blank path fails with "路径为空".
Result<std::string> EnsureZipPackage(std::string_view path, const Progress& progress);

}  // namespace mv::archives
