// Runs one segmented DownloadFile in a process of its own, for the test that kills it midway
// and for the benchmark. Arguments: url dest size [connections] [piece bytes] [md5].
// Exits 0 on success, 1 on failure (the reason on standard error).
#include <cstdio>
#include <string>

#include "core/download/fetch_download.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s url dest size [connections] [piece bytes] [md5]\n", argv[0]);
    return 2;
  }
  mv::fetch::DownloadOptions options;
  options.segmentedFrom = 1;
  if (argc > 4) options.connections = std::stoi(argv[4]);
  if (argc > 5) options.pieceSize = std::stoll(argv[5]);
  auto done = mv::fetch::DownloadFile(
      {.url = argv[1], .dest = argv[2], .expectedSize = std::stoll(argv[3]), .expectedMD5 = argc > 6 ? argv[6] : "",
       .expectedSHA256 = "", .componentID = "segmented"},
      {}, {}, options);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().Chain().c_str());
    return 1;
  }
  return 0;
}
