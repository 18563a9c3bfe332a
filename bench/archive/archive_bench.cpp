// archive_bench extract <package> <folder> | convert <package> <zip> | zip <folder> <zip>
// Runs one archive operation as the program would and prints its wall time and the number
// of progress reports; bench/archive/run wraps it in /usr/bin/time for the peak memory.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/archive/convert_to_zip.h"
#include "core/archive/create_zip.h"
#include "core/archive/extract.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s extract|convert|zip <from> <to>\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  long reports = 0;
  mv::archives::Progress progress = [&](int64_t, int64_t, std::string_view, double) { ++reports; };
  auto start = std::chrono::steady_clock::now();
  mv::Result<void> r;
  if (mode == "extract") r = mv::archives::ExtractWithProgress(argv[2], argv[3], progress);
  else if (mode == "convert") r = mv::archives::ConvertArchiveToZip(argv[2], argv[3], progress);
  else if (mode == "zip") r = mv::archives::CreateZip(argv[2], argv[3], progress);
  else return 2;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", mode.c_str(), r.error().Message().c_str());
    return 1;
  }
  std::printf("%s %.2f s, %ld progress reports\n", mode.c_str(), seconds, reports);
  return 0;
}
