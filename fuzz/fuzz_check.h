#pragma once
// Oracle failures of the fuzz targets: print what broke and abort, so libFuzzer keeps the
// input as a crash and the replay run fails under CTest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond, ...)                                                        \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "oracle failed at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                             \
      std::fputc('\n', stderr);                                                      \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

namespace mv::fuzz {

//! Reads the fuzz input as a sequence of fields: one-byte choices and length-prefixed
//! strings. Running out of input yields zeros and empty strings, never an error.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Bool() { return Byte() & 1; }
  //! A string of up to maxLen bytes, its length taken from one byte.
  std::string Text(size_t maxLen = 255) {
    size_t len = Byte();
    if (len > maxLen) len = len % (maxLen + 1);
    if (len > size_ - pos_) len = size_ - pos_;
    std::string out(reinterpret_cast<const char*>(data_ + pos_), len);
    pos_ += len;
    return out;
  }
  //! Everything not read yet.
  std::string Rest() {
    std::string out(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return out;
  }
  bool Empty() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace mv::fuzz
