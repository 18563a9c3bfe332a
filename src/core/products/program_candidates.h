#pragma once
// Which program names a product may be started by. The entry program is recorded nowhere,
// so a fixed table per component id comes first, then the catalogue's shortcut.
#include <string>
#include <string_view>
#include <vector>

namespace mv::manifest {
struct Component;
}

namespace mv::openproduct {

//! The table's names for id, then the component's shortcut program (trimmed) unless blank
//! or already listed (ignoring case). component may be null.
std::vector<std::string> programExeCandidates(std::string_view id, const manifest::Component* component);

//! Components that may only be started by one of their candidates, never by the first
//! program found.
bool isStrictComponent(std::string_view id);

//! IDEA's launchers in its bin folder, in the order they are preferred.
const std::vector<std::string>& ideaLaunchers();

}  // namespace mv::openproduct
