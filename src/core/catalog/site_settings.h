#pragma once
// Addresses derived from the vendor web site build setting.
#include <string>

namespace mv::manifest {

//! "<site>/manifest.json": the default catalogue address.
std::string DefaultCatalogueURL();
//! "<site>/docs": the documentation base used until a catalogue names its own.
std::string DefaultDocsBase();

}  // namespace mv::manifest
