#pragma once
// The sample catalogue carried inside the program: the fallback when the remote catalogue
// cannot be loaded. Hosts pass it to the DownloaderService constructor.
#include <string_view>

namespace mv::manifest {

std::string_view BuiltinCatalogueText();

}  // namespace mv::manifest
