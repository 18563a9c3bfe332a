#include "cli/exit_status.h"

#include <gtest/gtest.h>

namespace mv::cli {
namespace {

// The statuses the help text and README name: 2 for a refused argument, 3 for a failed
// download, 1 for any other failure.
TEST(ExitStatusFor, EachErrorCodeHasItsStatus) {
  const std::pair<ErrorCode, int> cases[] = {
      {ErrorCode::Invalid, 2},    {ErrorCode::NotFound, 2},   {ErrorCode::Network, 3},
      {ErrorCode::Http, 3},       {ErrorCode::Checksum, 3},   {ErrorCode::Generic, 1},
      {ErrorCode::Io, 1},         {ErrorCode::PathEscape, 1}, {ErrorCode::Cancelled, 1},
      {ErrorCode::NotReady, 1},   {ErrorCode::Busy, 1},       {ErrorCode::Unsupported, 1},
  };
  for (const auto& [code, status] : cases) {
    SCOPED_TRACE(ErrorCodeWord(code));
    EXPECT_EQ(int(ExitStatusFor(code)), status);
  }
  EXPECT_NE(int(ExitStatusFor(ErrorCode::Generic)), int(kExitOK)) << "a failure never exits 0";
}

}  // namespace
}  // namespace mv::cli
