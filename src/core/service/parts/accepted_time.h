#pragma once
// The newest catalogue accepted on this machine for this user (its "updated_at" and the
// SHA-256 of its bytes), kept in the program's state folder beside the page's local settings;
// a signed catalogue older than it, or other bytes at its time, is refused.
#include <string>

#include "base/error.h"
#include "core/catalog/catalogue_trust.h"

namespace mv::acceptedtime {

//! "<state folder>/catalogue-accepted.json"; "" when the system names no state folder.
std::string DefaultFile();
//! The catalogue recorded in file; empty when the file does not exist (or file is ""). A
//! damaged record is an error rather than a forgotten time.
Result<cataloguetrust::Accepted> ReadLastAccepted(const std::string& file);
//! Records accepted unless the file holds a later time, or the same time with its digest;
//! written durably.
Result<void> RecordAccepted(const std::string& file, const cataloguetrust::Accepted& accepted);

}  // namespace mv::acceptedtime
