#pragma once
// The record of a segmented download kept beside its partial file ("<dest>.ranges"): the
// package's size, the server's validator for it, and the byte ranges already on the disk.
// It exists from before the first byte is written until the finished file is synced, so a
// partial file is never mistaken for a complete one, whatever holes it has.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace mv::fetch {

struct ByteRange {
  int64_t start = 0;
  int64_t end = 0;  // one past the last byte
  int64_t Length() const { return end - start; }
  bool operator==(const ByteRange&) const = default;
};

class RangeRecord {
 public:
  RangeRecord() = default;
  RangeRecord(int64_t size, std::string validator) : size_(size), validator_(std::move(validator)) {}

  int64_t Size() const { return size_; }
  const std::string& Validator() const { return validator_; }
  void SetValidator(std::string validator) { validator_ = std::move(validator); }
  //! The ranges done, sorted and merged.
  const std::vector<ByteRange>& Done() const { return done_; }
  int64_t DoneBytes() const;
  bool Complete() const { return DoneBytes() == size_; }

  //! Marks [start, end) done (clipped to the size), merging it with its neighbours.
  void Add(ByteRange range);
  //! The ranges not done, in order, each cut into pieces of at most pieceSize bytes.
  std::vector<ByteRange> Missing(int64_t pieceSize) const;

  std::string Serialize() const;
  //! Empty for a text that is not a well-formed record (a record is then ignored as absent).
  static std::optional<RangeRecord> Parse(const std::string& text);

 private:
  int64_t size_ = 0;
  std::string validator_;
  std::vector<ByteRange> done_;
};

//! The record's path for a destination.
std::string RangeRecordPath(const std::string& dest);
//! The record beside dest; empty when there is none or it cannot be read as one.
std::optional<RangeRecord> LoadRangeRecord(const std::string& dest);
//! Replaces the record durably: the new one is on the disk before it takes the old one's place.
Result<void> SaveRangeRecord(const std::string& dest, const RangeRecord& record);
//! Removes the record durably; a missing one is success.
Result<void> RemoveRangeRecord(const std::string& dest);

}  // namespace mv::fetch
