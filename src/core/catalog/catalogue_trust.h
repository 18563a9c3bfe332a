#pragma once
// Trust in downloaded and local catalogues: with public keys configured, a catalogue loads
// only with a valid minisign signature by one of them whose trusted comment carries its
// "updated_at" (a real UTC time, at most a day ahead of the clock), never older than the last
// one accepted on this machine nor other bytes at that same time, with a SHA-256 for every
// package and patch and no placeholder address. Without keys catalogues are taken as they are.
#include <chrono>
#include <optional>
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

//! A catalogue accepted on this machine: its time and the SHA-256 of its bytes.
struct Accepted {
  std::string updatedAt;  // "" when nothing was accepted yet
  std::string sha256;     // lower-case hex; "" in a record written before digests were kept
};

//! What a catalogue is checked against on this machine.
struct LocalState {
  Accepted last;
  std::string recordFile;  // where last is kept: the file an administrator removes to go back
  std::chrono::system_clock::time_point now;
};

//! A catalogue time may run ahead of this machine's clock by no more than this.
inline constexpr std::chrono::hours kMaxClockLead{24};

//! Checks a catalogue's bytes, its parsed form and its signature file (or the error met
//! reading it) against the keys and what this machine accepted before. Gives what to record
//! once the catalogue is stored. Errors carry kRefusedPrefix.
Result<Accepted> Check(std::string_view bytes, const manifest::Manifest& parsed,
                       const Result<std::string>& signatureFile, const Policy& policy, const LocalState& local);

//! The time t names when it has the one form a catalogue time takes ("YYYY-MM-DDTHH:MM:SSZ",
//! UTC, in which text order is time order) and is a real time (a day the month has, hours to
//! 23, minutes and seconds to 59); nullopt otherwise.
std::optional<std::chrono::sys_seconds> CatalogueTime(std::string_view t);
bool IsCatalogueTime(std::string_view t);

}  // namespace mv::cataloguetrust
