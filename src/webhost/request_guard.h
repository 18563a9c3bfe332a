#pragma once
// Who may drive the operations of the loopback web host: requests addressed to our own
// loopback origin (no DNS rebinding), sent from our own origin (no other local web page),
// carrying this run's secret token.
#include <optional>
#include <string>
#include <string_view>

namespace mv::webhost {

//! True when Host is exactly "127.0.0.1:<port>" or "localhost:<port>".
bool HostAllowed(std::string_view host, int port);
//! True when no Origin was sent, or it is "http://" + the request's (allowed) Host.
bool OriginAllowed(std::optional<std::string_view> origin, std::string_view host);
//! Compares in time independent of where the texts differ; an empty expected token never matches.
bool TokenMatches(std::string_view given, std::string_view expected);
//! A fresh random token of 256 bits as 64 lower-case hex digits; empty when the system's
//! random source fails.
std::string NewToken();

}  // namespace mv::webhost
