/*
 * Returns the first form of the name that libarchive can give as an owned string, and an empty one
 * when the entry has none.
 */
#include "core/archive/tar_entry_name.h"

#include <archive_entry.h>

#include "base/path_rules.h"
#include "platform/text_codec.h"

namespace mv::archives {

std::string TarEntryName(struct archive_entry* entry) {
  if constexpr (pathrules::NativeStyle() == pathrules::PathStyle::Windows) {
    if (const wchar_t* wide = archive_entry_pathname_w(entry)) return platform::WideToUtf8(wide);
    return {};
  }
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  // Reached when libarchive has no UTF-8 form to give, for example for old header bytes that do
  // not convert; they pass on unchanged, so the result need not be valid UTF-8.
  if (const char* raw = archive_entry_pathname(entry)) return raw;
  return {};
}

std::string TarHardLinkTarget(struct archive_entry* entry) {
  if constexpr (pathrules::NativeStyle() == pathrules::PathStyle::Windows) {
    if (const wchar_t* wide = archive_entry_hardlink_w(entry)) return platform::WideToUtf8(wide);
    return {};
  }
  if (const char* utf8 = archive_entry_hardlink_utf8(entry)) return utf8;
  if (const char* raw = archive_entry_hardlink(entry)) return raw;
  return {};
}

}  // namespace mv::archives
