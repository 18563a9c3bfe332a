// The default install root's walk over the drive letters, with a fake drive probe.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/user_folders.h"

namespace {

struct DriveCase {
  const char* name;
  std::set<char> present;
  const char* expected;
};

class DriveWalk : public ::testing::TestWithParam<DriveCase> {};

TEST_P(DriveWalk, FirstAnsweringDriveFromDWins) {
  const DriveCase& c = GetParam();
  std::string asked;
  auto probe = [&](char letter) {
    asked += letter;
    return c.present.count(letter) > 0;
  };
  EXPECT_EQ(mv::platform::InstallRootFromDrives(probe), c.expected);
  // A, B and C are never asked, and nothing after the winner is.
  EXPECT_EQ(asked.find_first_of("ABC"), std::string::npos) << asked;
  if (c.present.count(c.expected[0])) EXPECT_EQ(asked.back(), c.expected[0]) << asked;
  else EXPECT_EQ(asked, "DEFGHIJKLMNOPQRSTUVWXYZ");
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveWalk,
                         ::testing::Values(DriveCase{"OnlyC", {'C'}, "D:\\Morvelant"},
                                           DriveCase{"NoDrives", {}, "D:\\Morvelant"},
                                           DriveCase{"DPresent", {'C', 'D', 'E'}, "D:\\Morvelant"},
                                           DriveCase{"ESkipsMissingD", {'C', 'E', 'F'}, "E:\\Morvelant"},
                                           DriveCase{"OnlyZ", {'A', 'B', 'C', 'Z'}, "Z:\\Morvelant"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
