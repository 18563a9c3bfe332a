#pragma once
// A patch's contents list as JSON (the file's "manifest.json"), and the checks a list read
// from a patch must pass before any of its paths is used: every path plain and inside the
// tree, no path twice, every old file a file comes from listed with its digest.
#include <string>

#include "base/error.h"
#include "core/patch/patch.h"

namespace mv::patch {

inline constexpr int kContentsFormat = 1;

std::string ContentsToJson(const PatchContents& manifest);
//! Parses and checks; a refused manifest fails with ErrorCode::Invalid (PathEscape for a path
//! that would leave its tree).
Result<PatchContents> ContentsFromJson(std::string_view text);

}  // namespace mv::patch
