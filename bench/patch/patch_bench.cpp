// patch_bench apply <patch> <installed tree> <scratch>: ApplyPatch as an upgrade runs it, after
// the installed-tree check; prints nothing on success.
#include <cstdio>
#include <string>

#include "core/patch/patch.h"

int main(int argc, char** argv) {
  if (argc != 5 || std::string(argv[1]) != "apply") {
    std::fprintf(stderr, "usage: patch_bench apply <patch> <installed> <scratch>\n");
    return 2;
  }
  auto manifest = mv::patch::ReadPatchContents(argv[2]);
  if (!manifest) {
    std::fprintf(stderr, "%s\n", manifest.error().Chain().c_str());
    return 1;
  }
  if (auto checked = mv::patch::CheckInstalledTree(*manifest, argv[3]); !checked) {
    std::fprintf(stderr, "%s\n", checked.error().Chain().c_str());
    return 1;
  }
  if (auto applied = mv::patch::ApplyPatch(argv[2], argv[3], argv[4]); !applied) {
    std::fprintf(stderr, "%s\n", applied.error().Chain().c_str());
    return 1;
  }
  return 0;
}
