/*
 * Answers where a component belongs on disk and in which order selected components are handled.
 * The ordering builds on the dependency rule, which in turn uses the plugin test, so a change to
 * what counts as a plugin also changes the order. Functions taking a component pointer accept null
 * and then judge by the id alone or give an empty result. No state is kept between calls.
 */
#include "core/catalog/component_rules.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "base/text.h"
#include "core/catalog/manifest.h"
#include "core/catalog/product_ids.h"

namespace mv::componentrules {

namespace {

// The length test must come first, or the subtraction would wrap around for an s shorter than
// suffix. Case matters here.
bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void appendOnce(std::vector<std::string>& list, const std::string& id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

const manifest::Component* findComponent(const manifest::Manifest* catalogue, const std::string& id) {
  return catalogue ? catalogue->ComponentByID(id) : nullptr;
}

}  // namespace

bool isIDEPlugin(const manifest::Component& component) { return isIDEPlugin(&component, component.ID); }

bool isIDEPlugin(const manifest::Component* component, const std::string& id) {
  return (component && component->Category == "plugin") || endsWith(id, "_ide_plugin");
}

std::string targetFolder(std::string_view root, const manifest::Component& component, pathrules::PathStyle style) {
  // White space alone is as blank as nothing: never a folder named by spaces.
  const std::string_view dir =
      text::TrimSpace(component.TargetDir).empty() ? std::string_view() : std::string_view(component.TargetDir);
  return pathrules::Join(root, pathrules::ToStyleSeparators(dir, style), style);
}

std::string ownFolder(std::string_view root, const manifest::Component* component, pathrules::PathStyle style) {
  if (!component || text::TrimSpace(root).empty() || text::TrimSpace(component->TargetDir).empty()) return "";
  return targetFolder(root, *component, style);
}

// The plugin default applies only when depends_on is empty: a plugin listing its own dependencies
// does not get idea_kit added. The result may name ids that are not selected; the sort skips
// those.
std::vector<std::string> dependsOnForOrder(const manifest::Component* component, const std::string& id) {
  std::vector<std::string> deps;
  if (component && !component->DependsOn.empty()) {
    deps = component->DependsOn;
  } else if (isIDEPlugin(component, id)) {
    deps.emplace_back(productid::kIdeaKit);
  }
  if (id == productid::kIosDiskImage || id == productid::kOfflineSignedIpa) {
    appendOnce(deps, std::string(productid::kIosConsole));
    appendOnce(deps, std::string(productid::kIosOfflineConsole));
  }
  return deps;
}

std::vector<std::string> sortComponentIDsByDepends(const manifest::Manifest* catalogue,
                                                   const std::vector<std::string>& ids) {
  if (ids.size() < 2) return ids;

  const std::set<std::string> selected(ids.begin(), ids.end());
  std::map<std::string, int> pendingDeps;
  std::map<std::string, std::vector<std::string>> dependents;
  for (const std::string& id : ids) pendingDeps[id] = 0;

  for (const std::string& id : ids) {
    for (const std::string& dep : dependsOnForOrder(findComponent(catalogue, id), id)) {
      // An unselected dependency is never placed, so counting it would leave id waiting forever
      // and push it to the end as if it were on a cycle.
      if (!selected.contains(dep)) continue;
      dependents[dep].push_back(id);
      // A dependency listed twice is counted twice here and in dependents, so the count still
      // comes down to zero.
      ++pendingDeps[id];
    }
  }

  std::deque<std::string> ready;
  for (const std::string& id : ids)
    if (pendingDeps[id] == 0) ready.push_back(id);

  std::vector<std::string> result;
  std::set<std::string> placed;
  // For a selected "x_ide_plugin" without depends_on, followed by idea_kit, only idea_kit starts
  // out ready; placing it lowers the plugin's count from 1 to 0, giving idea_kit, then the plugin.
  while (!ready.empty()) {
    std::string id = std::move(ready.front());
    ready.pop_front();
    result.push_back(id);
    placed.insert(id);
    for (const std::string& dependent : dependents[id])
      if (--pendingDeps[dependent] == 0) ready.push_back(dependent);
  }

  // Ids on a cycle never reach zero, nor do those that depend on them.
  if (result.size() < ids.size())
    for (const std::string& id : ids)
      if (!placed.contains(id)) result.push_back(id);
  return result;
}

}  // namespace mv::componentrules
