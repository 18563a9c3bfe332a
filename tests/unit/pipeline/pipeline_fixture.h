#pragma once
// A service over a small catalogue of our own, with its install root in a temporary folder,
// and helpers to wait for the background run and read jobs.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/catalog/manifest.h"
#include "core/service/downloader_service.h"
#include "support/archive_maker.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"
#include "support/service_internals.h"

namespace mv::testing {

inline manifest::Component MakeComponent(std::string id, std::string url, std::string targetDir = "",
                                         std::string category = "tool") {
  manifest::Component c;
  c.ID = id;
  c.Name = id + " name";
  c.Category = std::move(category);
  c.Platforms = {"windows-x64"};
  c.Version = "1.2.0";
  c.URL = std::move(url);
  c.TargetDir = targetDir.empty() ? id : std::move(targetDir);
  return c;
}

//! Runs a shell command of the test's own (fixture archives made by the real tools).
inline void Sh(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

//! Zips the contents of folder into zipPath (entries relative to folder): with the zip program
//! where there is one, in-process on Windows, which has none.
inline void MakeZip(const std::string& folder, const std::string& zipPath) {
  std::filesystem::create_directories(Utf8Path(zipPath).parent_path());
#ifdef _WIN32
  std::vector<std::string> members;
  for (const auto& entry : std::filesystem::directory_iterator(Utf8Path(folder)))
    members.push_back(platform::Utf8Text(entry.path().filename()));
  ASSERT_TRUE(WriteZip(zipPath, EntriesOfTree(folder, members)));
#else
  Sh("cd " + Quote(folder) + " && zip -qr " + Quote(zipPath) + " .");
#endif
}

inline std::string PlaceholderURL(const std::string& file) { return "https://example.invalid/pkg/" + file; }

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc = std::make_unique<DownloaderService>("");
    shell = std::make_shared<FakeShellApp>();
    svc->attachRuntime(shell, nullptr, nullptr, std::make_shared<std::atomic<bool>>(false));
    root = tmp / "root";
    SetRoot(root);
  }
  void TearDown() override { svc.reset(); }

  void SetRoot(const std::string& r) {
    mv::testing::PartsOf(*svc).settings.SetRoot(r);
  }
  void SetCatalogue(std::vector<manifest::Component> components) {
    manifest::Manifest m;
    m.ManifestVersion = 1;
    m.Components = std::move(components);
    mv::testing::PartsOf(*svc).catalogue.Store(std::move(m), "test");
  }
  //! Waits (bounded) until no run is active.
  bool WaitIdle(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (mv::testing::QueueOf(*svc).Active()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  JobState Job(const std::string& id) {
    return mv::testing::PartsOf(*svc).jobs.Find(id).value_or(JobState{});
  }
  //! Puts a job into the table directly, as a finished run would leave it.
  void PutJob(const std::string& id, JobStatus status, const std::string& zipPath) {
    JobState j;
    j.ComponentID = id;
    j.Status = status;
    j.ZipPath = zipPath;
    mv::testing::PartsOf(*svc).jobs.Put(j);
  }
  //! root/rel in the system's own form, as the service reports paths.
  std::string Under(const std::string& rel) const { return SystemPath(root + "/" + rel); }
  std::string CachePath(const std::string& file) const { return Under("Downloader/cache/" + file); }

  TempDir tmp;
  std::string root;
  std::shared_ptr<FakeShellApp> shell;
  std::unique_ptr<DownloaderService> svc;
};

}  // namespace mv::testing
