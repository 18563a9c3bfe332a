#pragma once
// Where a transfer may follow a redirect; the catalogue fetch follows the same rule.
#include <string_view>

namespace mv {

//! The protocols (libcurl's list form) a redirect from address may go to: a secure address
//! never steps down to plain http.
const char* RedirectProtocolsFor(std::string_view address);

}  // namespace mv
