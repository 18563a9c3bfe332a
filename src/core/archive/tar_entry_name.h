#pragma once
// A tar member's name (and a hard link's target) as stored: pax records are UTF-8, old headers raw bytes. On Windows
// libarchive holds names as UTF-16 only, decoding old headers with the reader's header
// charset (set to UTF-8 by whoever opens the reader): its narrow forms there go through the
// C runtime's locale and lose or mangle every name beyond ASCII.
#include <string>

struct archive_entry;

namespace mv::archives {

std::string TarEntryName(struct archive_entry* entry);
//! The name a hard link entry links to, read the same way; empty for any other entry.
std::string TarHardLinkTarget(struct archive_entry* entry);

}  // namespace mv::archives
