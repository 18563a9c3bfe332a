#pragma once
// Trust in downloaded and local catalogues: with public keys configured, a catalogue loads
// only with a valid minisign signature by one of them whose trusted comment carries its
// "updated_at", never older than the last one accepted on this machine, and with a digest
// for every package. Without keys catalogues are taken as they are.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/catalog/minisign.h"

namespace mv::manifest {
struct Manifest;
}

namespace mv::cataloguetrust {

//! Prefix of every refusal ("清单签名无效：<reason>").
inline constexpr std::string_view kRefusedPrefix = "清单签名无效：";
//! The trusted-comment field that carries the catalogue's time ("updated_at=2026-12-01T00:00:00Z").
inline constexpr std::string_view kUpdatedAtField = "updated_at=";

struct Policy {
  std::vector<minisign::PublicKey> keys;  // empty: no verification
  std::string keyListError;               // a configured key list that could not be read
  bool Enabled() const { return !keys.empty() || !keyListError.empty(); }
};

//! The keys built into the program; a build without them takes MV_CATALOGUE_KEYS from the
//! environment, which can only add checks.
Policy ProgramPolicy();
//! Whether this program verifies catalogues (cheap; AppInfo reports it).
bool ProgramVerifies();

//! Checks a catalogue's bytes, its parsed form and its signature file (or the error met
//! reading it) against the keys and the last accepted time ("" when none). Gives the
//! "updated_at" to record once the catalogue is stored. Errors carry kRefusedPrefix.
Result<std::string> Check(std::string_view bytes, const manifest::Manifest& parsed,
                          const Result<std::string>& signatureFile, const Policy& policy,
                          std::string_view lastAccepted);

//! Whether t has the one form a catalogue time takes ("YYYY-MM-DDTHH:MM:SSZ", UTC), in which
//! text order is time order.
bool IsCatalogueTime(std::string_view t);

}  // namespace mv::cataloguetrust
