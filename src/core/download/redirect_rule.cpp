/*
 * Chooses the redirect protocols by the address's scheme, ignoring its case.
 */
#include "core/download/redirect_rule.h"

#include "base/text.h"

namespace mv {

const char* RedirectProtocolsFor(std::string_view address) {
  return text::StartsWithIgnoringCase(address, "https://") ? "https" : "http,https";
}

}  // namespace mv
