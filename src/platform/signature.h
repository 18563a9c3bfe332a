#pragma once
// Signature primitives from a maintained library: libsodium, the same calls on Linux and
// Windows (signature_sodium.cpp).
#include <string>
#include <string_view>

#include "base/error.h"

namespace mv::platform {

inline constexpr size_t kEd25519PublicKeyBytes = 32;
inline constexpr size_t kEd25519SignatureBytes = 64;

//! Whether signature is a valid Ed25519 signature of message by publicKey (sizes above;
//! other sizes are simply not valid).
Result<bool> VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);
//! The 64-byte unkeyed BLAKE2b digest of data.
Result<std::string> Blake2b512(std::string_view data);
//! Standard base64 (with padding) to bytes; Invalid for anything else.
Result<std::string> DecodeBase64(std::string_view text);

}  // namespace mv::platform
