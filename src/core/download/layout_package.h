#pragma once
// Packages kept in an offline layout: a folder holding the catalogue as manifest.json and its
// packages in packages/, each under the file name of its address. Only a catalogue loaded
// from a local file takes packages from beside it; the caller decides that.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/download/fetch_download.h"

namespace mv::layoutpackage {

//! The row message of a package taken from the layout.
inline constexpr std::string_view kTakenMessage = "从离线目录取得";

//! The package's file name in a layout: the last element of the address's path (query and
//! fragment left out, no decoding). None when that element is empty, "." or "..", or holds
//! a character no file name on either system may hold.
std::optional<std::string> FileNameFromURL(std::string_view url);

//! The folder of packages beside a catalogue file.
std::string PackagesFolderBeside(const std::string& catalogueFile);

enum class Taken { NotThere, Copied };

//! Copies the package request names from packagesFolder to request.dest when it is there,
//! hashing it on the way. NotThere, and nothing written, when the request has no digest, its
//! address no file name, or the folder no regular file of that name: the caller fetches it.
//! A copy whose digests or size differ from the catalogue's is removed and refused
//! (ErrorCode::Checksum, a Chinese message). progress gets the "downloading" reports of the
//! copy and its "done" report, all with kTakenMessage. When canContinue says stop, the copy
//! is removed and the error is the fetch's pause (fetch::IsPausedError).
Result<Taken> TakeFromLayout(const std::string& packagesFolder, const fetch::PackageRequest& request,
                             const fetch::ProgressFunc& progress, const fetch::ContinueFunc& canContinue);

}  // namespace mv::layoutpackage
