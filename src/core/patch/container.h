#pragma once
// The patch file: a plain tar whose first member is "manifest.json", followed by one member
// "data/<path>" per file the manifest makes from a delta or anew (in manifest order), each
// holding one zstd frame. Empty new files have no member. Written and read through
// libarchive, streaming: no member is held in memory.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

namespace mv::patch {

inline constexpr std::string_view kManifestMember = "manifest.json";
inline constexpr std::string_view kDataPrefix = "data/";
//! Four times a 10 000-file IDE's manifest (about 2 MB): the manifest is parsed whole, and
//! its parsed form takes more than thirty times its size.
inline constexpr std::uint64_t kMaxManifestBytes = 8ull << 20;

class PatchWriter {
 public:
  static Result<std::unique_ptr<PatchWriter>> Create(platform::FileHandle out);
  ~PatchWriter();
  //! size bytes from content's current position as the member name.
  Result<void> AddMember(std::string_view name, platform::FileHandle& content, std::uint64_t size);
  Result<void> AddMember(std::string_view name, std::string_view content);
  //! Writes the tar's end and closes the file (its data synced).
  Result<void> Finish();

  struct State;

 private:
  explicit PatchWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class PatchReader {
 public:
  static Result<std::unique_ptr<PatchReader>> Open(const std::string& patchFile);
  ~PatchReader();
  //! The next member's name; nullopt after the last. Anything but a regular file is refused.
  Result<std::optional<std::string>> NextMember();
  //! The current member's size as its header declares it.
  std::uint64_t MemberSize() const;
  //! Up to size bytes of the current member; 0 at its end.
  Result<size_t> Read(void* data, size_t size);
  //! The first member, which must be the manifest, as text.
  Result<std::string> ReadManifestText();

  struct State;

 private:
  explicit PatchReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mv::patch
