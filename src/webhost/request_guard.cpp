/*
 * Exact-match checks of a request's Host, Origin and token, and the maker of that token.
 */
#include "webhost/request_guard.h"

#include <array>
#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "platform/process_control.h"

namespace mv::webhost {

bool HostAllowed(std::string_view host, int port) {
  // Port 8080 gives ":8080", so a bare "localhost" is refused.
  const std::string suffix = fmt::format(":{}", port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool OriginAllowed(std::optional<std::string_view> origin, std::string_view host) {
  if (!origin) return true;
  return *origin == fmt::format("http://{}", host);
}

bool TokenMatches(std::string_view given, std::string_view expected) {
  if (expected.empty() || given.size() != expected.size()) return false;
  unsigned char diff = 0;
  // Differences are ORed together without an early exit, so one mismatched byte leaves diff
  // non-zero.
  for (size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

std::string NewToken() {
  std::array<uint8_t, 32> bytes{};
  // As the expected token, the empty result makes TokenMatches refuse every request.
  if (!platform::FillRandom(bytes.data(), bytes.size())) return {};
  std::string hex;
  hex.reserve(64);
  for (uint8_t b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace mv::webhost
