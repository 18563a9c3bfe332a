#pragma once
// minisign's public-key and signature formats (Ed25519, plain "Ed" or prehashed "ED"), and
// the check of a signature file against a set of keys, the trusted comment included.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace mv::minisign {

struct PublicKey {
  std::string keyID;  // 8 bytes, as minisign stores it
  std::string key;    // 32 bytes
};

//! The base64 line of a minisign public key ("RWQ…", 56 characters).
Result<PublicKey> ParsePublicKey(std::string_view base64);
//! Public keys separated by ';' (blanks around each ignored; empty entries skipped).
Result<std::vector<PublicKey>> ParsePublicKeys(std::string_view list);

//! Checks the text of a ".minisig" file for message against the key whose ID it names. On
//! success gives the trusted comment (the text after "trusted comment: "). Failure messages
//! are Chinese and name the reason only (the caller adds the context).
Result<std::string> Verify(std::string_view message, std::string_view signatureFile, const std::vector<PublicKey>& keys);

}  // namespace mv::minisign
