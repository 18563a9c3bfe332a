/*
 * Expands the arguments into one flat list of component ids. Each argument is looked up among the
 * components first and then among the suites, so an id found in both means the component. The
 * first argument that fails ends the whole expansion.
 */
#include "cli/selection.h"

#include <algorithm>

#include <fmt/format.h>

namespace mv::cli {
namespace {

// The pointer refers into list and is valid only while list lives unchanged.
const nlohmann::json* findById(const nlohmann::json& list, const std::string& id) {
  if (!list.is_array()) return nullptr;
  for (const auto& item : list)
    if (item.is_object() && item.value("id", std::string()) == id) return &item;
  return nullptr;
}

}  // namespace

Result<std::vector<std::string>> ExpandSelection(const std::vector<std::string>& targets,
                                                 const nlohmann::json& suites, const nlohmann::json& components) {
  std::vector<std::string> ids;
  auto add = [&](const std::string& id) {
    // For arguments b and a suite of a, b, c the result is b, a, c.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const std::string& target : targets) {
    if (findById(components, target)) {
      add(target);
    } else if (const nlohmann::json* suite = findById(suites, target)) {
      // A suite without the key gives null here and fails below just as an empty one does.
      const auto& members = suite->contains("component_ids") ? (*suite)["component_ids"] : nlohmann::json();
      if (!members.is_array() || members.empty())
        return Fail(fmt::format("套件 {} 没有组件", target), ErrorCode::Invalid);
      for (const auto& id : members)
        if (id.is_string()) add(id.get<std::string>());
    } else {
      return Fail(fmt::format("未找到组件或套件：{}", target), ErrorCode::NotFound);
    }
  }
  return ids;
}

}  // namespace mv::cli
