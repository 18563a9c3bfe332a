#pragma once
// Demo packages for catalogue entries whose address points at a reserved example host: a small
// valid zip written in the package's place, so the whole flow runs without a server.
#include <string>

#include "base/error.h"

typedef struct zip zip_t;

namespace mv::demozip {

//! True when the url's host, in any letter case, is example.invalid or example.com or one of
//! their subdomains. The text elsewhere in the address (path, query, user) does not count.
bool IsPlaceholderURL(const std::string& url);

//! Writes (replacing any file there) a zip with "README-Morvelant.txt" and
//! "<id with / as ->.placeholder.txt", both Deflate, without time stamps or modes, so two runs
//! give identical bytes. The folder is created as needed.
Result<void> EnsureDemoZip(const std::string& path, const std::string& componentID, const std::string& name);

//! Adds one Deflate entry holding text to an open archive.
Result<void> writeZipFile(zip_t* archive, const std::string& entryName, const std::string& text);

}  // namespace mv::demozip
