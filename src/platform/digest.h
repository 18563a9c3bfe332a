#pragma once
// Message digests from the system's own cryptography (OpenSSL on Linux, CNG on Windows).
#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"

namespace mv::platform {

enum class DigestKind { MD5, SHA256 };

class Digest {
 public:
  virtual ~Digest() = default;
  virtual void Update(const void* data, size_t size) = 0;
  //! Starts again as if nothing had been hashed.
  virtual void Reset() = 0;
  //! The digest of the bytes so far in lower-case hexadecimal, hashing going on unchanged;
  //! "" when the system cannot give it.
  virtual std::string CurrentHex() const = 0;
  //! The digest in lower-case hexadecimal; the object is spent afterwards.
  virtual std::string FinishHex() = 0;
};

Result<std::unique_ptr<Digest>> MakeDigest(DigestKind kind);

//! Lower-case hexadecimal of size bytes.
std::string HexOf(const unsigned char* bytes, size_t size);

}  // namespace mv::platform
