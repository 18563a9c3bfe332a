// Writes the names of the service's operations as a JSON array: the page's tests check every
// name the page calls against it, so a name is spelled once, in the service's rows.
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/service/downloader_service.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.json>\n", argv[0]);
    return 2;
  }
  mv::DownloaderService service("{}");
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << nlohmann::json(service.OperationNames()).dump(2) << '\n';
  out.close();
  return out ? 0 : 1;
}
