/*
 * Pins the word that stands for each error code and the code a wrapped error reports. The words
 * are written out here as literals, so renaming one in the program fails the test.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/error.h"

namespace mv {
namespace {

// A page may branch on these words: each code keeps its own, unchanged.
TEST(ErrorCodeWord, EachCodeHasItsOwnStableWord) {
  const std::pair<ErrorCode, const char*> cases[] = {
      {ErrorCode::Generic, "generic"},     {ErrorCode::Io, "io"},
      {ErrorCode::Network, "network"},     {ErrorCode::Http, "http"},
      {ErrorCode::Checksum, "checksum"},   {ErrorCode::PathEscape, "path_escape"},
      {ErrorCode::Cancelled, "cancelled"}, {ErrorCode::NotFound, "not_found"},
      {ErrorCode::Invalid, "invalid"},     {ErrorCode::NotReady, "not_ready"},
      {ErrorCode::Busy, "busy"},           {ErrorCode::Unsupported, "unsupported"},
  };
  std::set<std::string_view> words;
  for (const auto& [code, word] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(ErrorCodeWord(code), word);
    words.insert(ErrorCodeWord(code));
  }
  // The set drops duplicates, so an equal size proves that no two listed codes share a word. A new
  // code is covered only once it has a row above.
  EXPECT_EQ(words.size(), std::size(cases));
}

TEST(ErrorCodeWord, AWrappedErrorAnswersWithItsCausesCodeUnlessGivenOne) {
  // Wrap takes over the cause's NotFound when it gets no code; a code passed as third argument
  // replaces it.
  const Error cause("gone", ErrorCode::NotFound);
  EXPECT_EQ(ErrorCodeWord(Error::Wrap("open: ", cause).Code()), "not_found");
  EXPECT_EQ(ErrorCodeWord(Error::Wrap("open: ", cause, ErrorCode::NotReady).Code()), "not_ready");
}

}  // namespace
}  // namespace mv
