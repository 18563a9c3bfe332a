#include "core/service/operation_table.h"

#include <gtest/gtest.h>

#include "core/service/downloader_service.h"

namespace mv {
namespace {

using nlohmann::json;

TEST(OperationTable, RoutesByNameAndChecksArity) {
  OperationTable table;
  table.Add("Echo", 1, [](DownloaderService&, const json& args) -> Result<json> {
    return json(MV_TRY(ArgString(args, 0)));
  });
  DownloaderService svc("{}");

  auto ok = table.Call(svc, "Echo", json::array({"hi"}));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "hi");

  struct Case {
    const char* name;
    const char* op;
    json args;
    ErrorCode code;
  } cases[] = {
      {"unknown operation", "Nope", json::array(), ErrorCode::NotFound},
      {"too few arguments", "Echo", json::array(), ErrorCode::Invalid},
      {"too many arguments", "Echo", json::array({"a", "b"}), ErrorCode::Invalid},
      {"not an array", "Echo", json::object(), ErrorCode::Invalid},
      {"wrong type", "Echo", json::array({1}), ErrorCode::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = table.Call(svc, c.op, c.args);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Code(), c.code);
  }
}

TEST(OperationTable, LibraryExceptionBecomesError) {
  OperationTable table;
  table.Add("Throws", 0, [](DownloaderService&, const json&) -> Result<json> {
    return json::parse("{not json");
  });
  DownloaderService svc("{}");
  auto r = table.Call(svc, "Throws", json::array());
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("Throws"), std::string::npos);
}

TEST(ArgStrings, NullIsEmptyAndMixedListFails) {
  EXPECT_TRUE(ArgStrings(json::array({nullptr}), 0)->empty());
  EXPECT_EQ(ArgStrings(json::array({json::array({"a", "b"})}), 0)->size(), 2u);
  EXPECT_FALSE(ArgStrings(json::array({json::array({"a", 1})}), 0).has_value());
}

}  // namespace
}  // namespace mv
