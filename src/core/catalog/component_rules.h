#pragma once
// The rules about catalogue components that the queue, the installer and the installed view
// all follow: which components are IDE plugins, which selected components must come first,
// and where a component lands under the install root.
#include <string>
#include <string_view>
#include <vector>

#include "base/path_rules.h"

namespace mv::manifest {
struct Manifest;
struct Component;
}  // namespace mv::manifest

namespace mv::componentrules {

//! The plugin test: category exactly "plugin" or an id ending in "_ide_plugin".
bool isIDEPlugin(const manifest::Component& component);
//! The same test for an id that may be missing from the catalogue (component null).
bool isIDEPlugin(const manifest::Component* component, const std::string& id);

//! Ids that component (may be null when the id is not in the catalogue) must follow:
//! its depends_on, else idea_kit for a plugin, plus the iOS consoles for the disk image and
//! the signed IPA package.
std::vector<std::string> dependsOnForOrder(const manifest::Component* component, const std::string& id);

//! Orders ids so that each comes after the selected ids it depends on (Kahn's sort with a
//! first-in, first-out queue); ids on or behind a cycle come last, in input order. Nothing is
//! added or dropped. catalogue may be null.
std::vector<std::string> sortComponentIDsByDepends(const manifest::Manifest* catalogue,
                                                   const std::vector<std::string>& ids);

//! The one target-folder rule. The folder a product lands in: root joined with its target_dir,
//! whose separators are made the style's own (root itself for a blank target_dir). Not probed
//! on disk.
std::string targetFolder(std::string_view root, const manifest::Component& component,
                         pathrules::PathStyle style = pathrules::NativeStyle());
//! The same folder where it is the product's own: "" without a component, with a blank root
//! or a blank target_dir. The install root belongs to no one product, so nothing stamps,
//! patches or removes it as one (uninstalling such a product fails with "安装目录未知").
std::string ownFolder(std::string_view root, const manifest::Component* component,
                      pathrules::PathStyle style = pathrules::NativeStyle());

}  // namespace mv::componentrules
