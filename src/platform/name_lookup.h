#pragma once
// A second look at a failed host name lookup.
#include <string>

namespace mv::platform {

//! Whether looking up host now fails only for the time being (or even succeeds): a lost
//! network rather than a name that does not exist.
bool NameLookupLooksTemporary(const std::string& host);

}  // namespace mv::platform
