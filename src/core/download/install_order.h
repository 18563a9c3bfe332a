#pragma once
// Orders the selected components so that each comes after the selected components it
// depends on: the IDE before its plugins, the iOS consoles before the disk image and the
// signed IPA package. Only an order: nothing is added or dropped.
#include <string>
#include <vector>

namespace mv::manifest {
struct Manifest;
struct Component;
}  // namespace mv::manifest

namespace mv::installorder {

//! Ids that component (may be null when the id is not in the catalogue) must follow:
//! its depends_on, else idea_kit for a plugin, plus the iOS consoles for the two iOS packages.
std::vector<std::string> dependsOnForOrder(const manifest::Component* component, const std::string& id);

//! Kahn's sort with a first-in, first-out queue; ids on or behind a cycle come last, in input
//! order. catalogue may be null.
std::vector<std::string> sortComponentIDsByDepends(const manifest::Manifest* catalogue,
                                                   const std::vector<std::string>& ids);

}  // namespace mv::installorder
