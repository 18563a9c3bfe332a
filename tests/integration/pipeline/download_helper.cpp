// Runs one download run through the operation table in a process of its own, so that a test
// can kill it mid-transfer and the benchmark can measure it:
//   pipeline_download_helper <install root> <catalogue url> [--install] [--convert] <id>...
// --install installs each component right after its download (as an upgrade does).
// Prints the final job table as JSON and exits 0 when every job ended done or installed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/service/downloader_service.h"
#include "support/service_internals.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <install root> <catalogue url> [--install] [--convert] <id>...\n", argv[0]);
    return 2;
  }
  bool install = false, convert = false;
  std::vector<std::string> ids;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--install") == 0) install = true;
    else if (std::strcmp(argv[i], "--convert") == 0) convert = true;
    else ids.emplace_back(argv[i]);
  }

  mv::DownloaderService svc("");
  auto fail = [](const char* step, const mv::Error& e) {
    std::fprintf(stderr, "%s: %s\n", step, e.Message().c_str());
    return 1;
  };
  if (auto r = svc.Call("SetInstallRoot", nlohmann::json::array({argv[1]})); !r) return fail("SetInstallRoot", r.error());
  if (auto r = svc.Call("LoadManifestFromURL", nlohmann::json::array({argv[2]})); !r)
    return fail("LoadManifestFromURL", r.error());
  if (auto r = svc.Call("SetConvertDownloadsToZip", nlohmann::json::array({convert})); !r)
    return fail("SetConvertDownloadsToZip", r.error());
  if (install) mv::testing::PartsOf(svc).jobs.MarkAutoInstall(ids);
  if (auto r = svc.Call("StartDownloads", nlohmann::json::array({ids})); !r) return fail("StartDownloads", r.error());

  // Bounded: a benchmark run of a large package takes well under this.
  for (int i = 0; i < 36000 && mv::testing::QueueOf(svc).Active(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

  auto states = svc.Call("GetJobStates", nlohmann::json::array());
  if (!states) return fail("GetJobStates", states.error());
  std::printf("%s\n", states->dump().c_str());
  for (const auto& job : *states)
    if (job["status"] != "done" && job["status"] != "installed") return 1;
  return 0;
}
