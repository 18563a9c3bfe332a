#pragma once
// The real minisign program, with which the signed-catalogue tests make their keys and
// signatures, so that the formats are minisign's own and not our reading of them.
//
// On Linux it is run through the shell's search path. A Windows test running under Wine runs
// the Linux program itself (see the source for how); on Windows proper, minisign.exe from the
// search path. Paths are the test's own; an unfinished run counts as a failure.
//
// Use: add ${PROJECT_SOURCE_DIR}/tests/support/minisign_tool.cpp and child_process.cpp to the
// test's SOURCES.
#include <string>

namespace mv::testing {

//! Whether minisign can be run here.
bool MinisignAvailable();
//! A new key pair without a password: minisign's .pub file at publicKey, its secret key file
//! at secretKey.
bool MinisignKeyPair(const std::string& publicKey, const std::string& secretKey);
//! Writes message + ".minisig", signed with secretKey and carrying this trusted comment;
//! legacy signs the bytes themselves ("Ed") rather than their BLAKE2b digest ("ED").
bool MinisignSign(const std::string& secretKey, const std::string& message, const std::string& comment,
                  bool legacy = false);

}  // namespace mv::testing
