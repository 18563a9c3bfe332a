#pragma once
// The newest catalogue time ("updated_at") accepted on this machine for this user, kept in
// the program's state folder beside the page's local settings; a signed catalogue older
// than it is refused.
#include <string>
#include <string_view>

#include "base/error.h"

namespace mv::acceptedtime {

//! "<state folder>/catalogue-accepted.json"; "" when the system names no state folder.
std::string DefaultFile();
//! The time recorded in file; "" when the file does not exist (or file is ""). A damaged
//! record is an error rather than a forgotten time.
Result<std::string> ReadLastAccepted(const std::string& file);
//! Records updatedAt unless the file holds a later one; written durably.
Result<void> RecordAccepted(const std::string& file, std::string_view updatedAt);

}  // namespace mv::acceptedtime
