/*
 * Gives each test a fresh service whose catalogue is written to a file and loaded through the
 * service's own operation. The fake desktop is in place before the first operation runs, and the
 * root is set last, directly in the settings. Component addresses lie under example.invalid, which
 * never resolves, so no real package can arrive.
 */
#pragma once
// A service over a small catalogue and an install root in a temporary folder, with the
// desktop hand-over recorded instead of performed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/service/downloader_service.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"
#include "support/service_internals.h"

namespace mv::testing {

// The names run Gamma, Beta, Alpha, so a list left in catalogue order is told apart from a sorted
// one.
inline nlohmann::json productCatalogue() {
  using nlohmann::json;
  auto component = [](const char* id, const char* name, const char* version, const char* target,
                      const char* category = "tool") {
    return json{{"id", id},         {"name", name},         {"category", category},
                {"version", version}, {"url", "https://example.invalid/" + std::string(id) + ".zip"},
                {"size", 100},      {"target_dir", target}, {"platforms", {"windows-x64"}}};
  };
  json components = json::array({
      component("ios_console", "Gamma 控制台", "2.0", "IosConsole"),
      component("firmware_flasher", "Beta 烧录", "1.5", "Firmware"),
      component("android_console", "Alpha 安卓", "", "AndroidConsole"),
      component("ios_disk_image", "磁盘镜像", "1.0", "IosDiskImage"),
      component("offline-signed-ipa", "签名包", "1.0", "SignedIpa"),
      component("escaping", "越界", "1.0", "../Outside"),
      component("ios_ide_plugin", "iOS 插件", "3.0", "Plugins/iOS", "plugin"),
      component("idea_kit", "IDEA", "2024.1", "IDEA", "ide"),
  });
  // Chosen by position, counted from zero: an entry inserted earlier in the list would shift this
  // to another component.
  components[4]["url"] = "";  // offline-signed-ipa cannot be downloaded
  return json{{"manifest_version", 1}, {"components", components}, {"suites", json::array()}};
}

class ProductsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp / "root";
    std::filesystem::create_directories(root);
    catalogueFile = tmp / "manifest.json";
    WriteFile(catalogueFile, productCatalogue().dump());
    svc = std::make_unique<DownloaderService>("{}");
    desktop = std::make_shared<FakeDesktop>();
    mv::testing::PartsOf(*svc).desktop = desktop;
    ASSERT_TRUE(svc->Call("LoadManifestFromFile", nlohmann::json::array({catalogueFile})).has_value());
    mv::testing::PartsOf(*svc).settings.SetRoot(root);
  }

  // Returns the result unchecked, so that tests can examine refusals too.
  Result<nlohmann::json> call(const char* op, nlohmann::json args = nlohmann::json::array()) {
    return svc->Call(op, args);
  }

  // Declared first and so destroyed last: the folder outlives the service using it.
  TempDir tmp;
  std::string root;
  std::string catalogueFile;
  std::unique_ptr<DownloaderService> svc;
  std::shared_ptr<FakeDesktop> desktop;
};

}  // namespace mv::testing
