#pragma once
// Shared ground of the loopback pipeline tests: packages made by the real tools (on Windows,
// which lacks them, by libarchive), their MD5s, a catalogue naming them on a FaultServer, and
// a service attached to a recording shell.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/service_internals.h"
#include "base/path_rules.h"
#include "core/download/pkghash.h"
#include "core/download/stream_digest.h"
#include "core/service/downloader_service.h"
#include "support/fake_shell.h"
#include "support/fault_server.h"
#include "support/temp_dir.h"
#ifdef _WIN32
#include "integration/pipeline/package_writer.h"
#endif

namespace mv::testing {

inline void Sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

//! Bytes that do not compress, so that sizes on the wire are predictable.
inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

inline std::string MD5Of(const std::string& path) {
  auto digest = pkghash::FileMD5WithProgress(path, nullptr);
  EXPECT_TRUE(digest);
  return digest ? *digest : "";
}

inline std::string SHA256Of(const std::string& path) {
  auto digests = pkghash::FileDigestsWithProgress(path, true);
  EXPECT_TRUE(digests);
  return digests ? digests->sha256 : "";
}

class LoopbackPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serveDir = tmp / "www";
    std::filesystem::create_directories(serveDir);
    server = std::make_unique<testsupport::FaultServer>(serveDir);
    ASSERT_TRUE(server->Start());
    root = tmp / "root";
    NewService();
  }
  void TearDown() override {
    svc.reset();
    if (server) server->Stop();  // none when a subclass skipped before this SetUp
  }

  void NewService() {
    svc = std::make_unique<DownloaderService>("");
    shell = std::make_shared<FakeShellApp>();
    svc->attachRuntime(shell, nullptr, nullptr, std::make_shared<std::atomic<bool>>(false));
    auto set = svc->Call("SetInstallRoot", nlohmann::json::array({root}));
    ASSERT_TRUE(set) << set.error().Message();
  }

  //! A package of kind ".zip", ".tar.zst" or ".tar.xz" in the served folder, holding files
  //! (relative name -> content); returns its file name. store: a zip without compression.
  std::string MakePackage(const std::string& stem, const std::string& kind,
                          const std::map<std::string, std::string>& files, bool store = false) {
    const std::string name = stem + kind;
    const std::string out = serveDir + "/" + name;
#ifdef _WIN32
    WritePackage(out, kind, files, store);
#else
    const std::string src = tmp / ("src-" + stem);
    for (const auto& [rel, content] : files) WriteFile(src + "/" + rel, content);
    // Entries named by their top-level names: a tar whose first entry is "./" is refused.
    const std::string enter = "cd " + Quote(src) + " && ";
    if (kind == ".zip") Sh(enter + (store ? "zip -q0r " : "zip -qr ") + Quote(out) + " .");
    else if (kind == ".tar.zst") Sh(enter + "tar -cf - * | zstd -q -o " + Quote(out));
    else if (kind == ".tar.xz") Sh(enter + "tar -cf - * | xz -T1 -0 > " + Quote(out));
#endif
    return name;
  }

  //! A catalogue entry for a served package, with its real size and MD5.
  nlohmann::json Entry(const std::string& id, const std::string& file, const std::string& targetDir,
                       const std::string& md5 = "") {
    const std::string path = serveDir + "/" + file;
    return {{"id", id},
            {"name", id + " 名称"},
            {"category", "tool"},
            {"platforms", {"windows-x64"}},
            {"version", "2.0.1"},
            {"url", server->URL(file)},
            {"md5", md5.empty() ? MD5Of(path) : md5},
            {"size", static_cast<int64_t>(std::filesystem::file_size(path))},
            {"install", {{"type", "unzip"}}},
            {"target_dir", targetDir}};
  }

  //! Serves a catalogue of these entries and loads it into the service.
  void LoadCatalogue(const nlohmann::json& components) {
    nlohmann::json m = {{"manifest_version", 1}, {"components", components}, {"suites", nlohmann::json::array()}};
    WriteFile(serveDir + "/manifest.json", m.dump());
    auto loaded = svc->Call("LoadManifestFromURL", nlohmann::json::array({server->URL("manifest.json")}));
    ASSERT_TRUE(loaded) << loaded.error().Message();
  }

  bool WaitIdle(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (mv::testing::QueueOf(*svc).Active()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  //! Waits (bounded) until pred holds for the job of id.
  template <typename Pred>
  bool WaitForJob(const std::string& id, Pred pred, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred(Job(id))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  JobState Job(const std::string& id) {
    return mv::testing::PartsOf(*svc).jobs.Find(id).value_or(JobState{});
  }
  //! As the service reports it: with the system's separators.
  std::string CachePath(const std::string& file) { return pathrules::Join({root, "Downloader", "cache", file}); }

  TempDir tmp;
  std::string serveDir;
  std::string root;
  std::unique_ptr<testsupport::FaultServer> server;
  std::shared_ptr<FakeShellApp> shell;
  std::unique_ptr<DownloaderService> svc;
};

}  // namespace mv::testing
