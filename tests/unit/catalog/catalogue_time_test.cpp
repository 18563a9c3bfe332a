#include <gtest/gtest.h>

#include "core/catalog/catalogue_trust.h"

namespace mv::cataloguetrust {
namespace {

using namespace std::chrono;

// A signed catalogue's time is recorded and compared with later ones, so only a time that
// exists may pass: one that does not would sort above every real one.
TEST(CatalogueTime, OnlyRealUtcTimesInTheOneForm) {
  struct Case {
    const char* text;
    std::optional<sys_seconds> time;
  } cases[] = {
      {"2026-12-01T00:00:00Z", sys_days{2026y / December / 1}},
      {"2026-12-31T23:59:59Z", sys_days{2026y / December / 31} + 23h + 59min + 59s},
      {"2024-02-29T12:00:00Z", sys_days{2024y / February / 29} + 12h},
      {"2000-02-29T00:00:00Z", sys_days{2000y / February / 29}},  // divisible by 400: a leap year
      {"9999-99-99T99:99:99Z", std::nullopt},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"1900-02-29T00:00:00Z", std::nullopt},  // divisible by 100 only: no leap year
      {"2026-04-31T00:00:00Z", std::nullopt},
      {"2026-00-10T00:00:00Z", std::nullopt},
      {"2026-13-10T00:00:00Z", std::nullopt},
      {"2026-12-00T00:00:00Z", std::nullopt},
      {"2026-12-01T24:00:00Z", std::nullopt},
      {"2026-12-01T23:60:00Z", std::nullopt},
      {"2026-12-01T23:59:60Z", std::nullopt},
      {"2026-12-01T00:00:00", std::nullopt},
      {"2026-12-01T00:00:00+00:00", std::nullopt},
      {"2026-12-01 00:00:00Z", std::nullopt},
      {"2026-1a-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CatalogueTime(c.text), c.time);
    EXPECT_EQ(IsCatalogueTime(c.text), c.time.has_value());
  }
}

}  // namespace
}  // namespace mv::cataloguetrust
