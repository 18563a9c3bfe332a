// Times ListLaunchableInstalled on a root where every component of the built-in sample is
// installed and each folder holds many files up to six levels deep, without any program the
// searches look for: the walks then read their whole bounded trees (the slowest case).
// Usage: bench_products <files per component> [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/catalog/builtin_catalogue.h"
#include "core/catalog/manifest.h"
#include "core/service/downloader_service.h"
#include "support/service_internals.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  int filesPer = argc > 1 ? std::atoi(argv[1]) : 2000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string tmpl = (fs::temp_directory_path() / "mv-bench-products-XXXXXX").string();
  std::string root = mkdtemp(tmpl.data());

  mv::DownloaderService svc{std::string(mv::manifest::BuiltinCatalogueText())};
  auto catalogue = svc.LoadEmbeddedManifest();
  if (!catalogue) {
    std::fprintf(stderr, "%s\n", catalogue.error().Message().c_str());
    return 1;
  }
  mv::testing::PartsOf(svc).settings.SetRoot(root);
  for (const mv::manifest::Component& c : (*catalogue)->Components) {
    if (c.Category == "plugin") continue;  // plugins live in IDEA's folder, not under the root
    fs::path dir = fs::path(root) / c.TargetDir;
    fs::create_directories(dir);
    std::ofstream(dir / ".mv_installed_version") << "0.9\n";
    for (int i = 0; i < filesPer; ++i) {
      fs::path sub = dir;
      for (int level = 0; level < i % 6; ++level) sub /= "d" + std::to_string((i / 6 + level) % 8);
      fs::create_directories(sub);
      std::ofstream(sub / ("file" + std::to_string(i) + ".dat")) << "x";
    }
  }

  std::vector<double> ms;
  size_t rows = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    auto list = svc.ListLaunchableInstalled();
    auto t1 = std::chrono::steady_clock::now();
    if (!list) {
      std::fprintf(stderr, "%s\n", list.error().Message().c_str());
      return 1;
    }
    rows = list->size();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("files/component=%d rows=%zu min=%.1fms median=%.1fms max=%.1fms\n", filesPer, rows, ms.front(),
              ms[ms.size() / 2], ms.back());
  fs::remove_all(root);
  return 0;
}
