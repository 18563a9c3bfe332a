// Times one DownloadFile or one FileMD5WithProgress for bench/fetch/run, which compares the
// figures with curl and md5sum.
//   bench_fetch download <url> <dest> [md5]
//   bench_fetch md5 <file>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/download/fetch_download.h"
#include "core/download/pkghash.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  std::string mode = argc > 1 ? argv[1] : "";
  auto start = Clock::now();
  if (mode == "download" && argc >= 4) {
    int reports = 0;
    auto r = mv::fetch::DownloadFile(
        {.url = argv[2], .dest = argv[3], .expectedMD5 = argc > 4 ? argv[4] : "", .componentID = "bench"},
        [&](const mv::fetch::Progress&) { ++reports; }, {});
    if (!r) {
      std::fprintf(stderr, "download: %s\n", r.error().Message().c_str());
      return 1;
    }
    std::fprintf(stderr, "progress reports: %d\n", reports);
  } else if (mode == "sized" && argc >= 6) {
    // The catalogue's size known, as the queue has it: over this many connections (1 = one stream).
    mv::fetch::DownloadOptions options;
    options.connections = std::atoi(argv[5]);
    auto r = mv::fetch::DownloadFile({.url = argv[2], .dest = argv[3], .expectedSize = std::atoll(argv[4]),
                                      .expectedMD5 = argc > 6 ? argv[6] : "", .expectedSHA256 = "", .componentID = "bench"},
                                     {}, {}, options);
    if (!r) {
      std::fprintf(stderr, "download: %s\n", r.error().Message().c_str());
      return 1;
    }
  } else if (mode == "md5" && argc >= 3) {
    auto r = mv::pkghash::FileMD5WithProgress(argv[2], [](int64_t, int64_t) {});
    if (!r) {
      std::fprintf(stderr, "md5: %s\n", r.error().Message().c_str());
      return 1;
    }
    std::printf("%s\n", r->c_str());
  } else {
    std::fprintf(stderr, "usage: bench_fetch download <url> <dest> [md5] | sized <url> <dest> <size> <connections> [md5] | md5 <file>\n");
    return 2;
  }
  std::fprintf(stderr, "seconds: %.3f\n", std::chrono::duration<double>(Clock::now() - start).count());
  return 0;
}
