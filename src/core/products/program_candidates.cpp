/*
 * Answers which executable names may stand for a component: built-in names come first, and the
 * catalogue's shortcut program is appended behind them. The strict test and the IDEA launcher list
 * are separate fixed lists that do not consult that table, so a component can have built-in names
 * without being strict, as the firmware flasher does.
 */
#include "core/products/program_candidates.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/path_rules.h"
#include "core/catalog/manifest.h"
#include "core/catalog/product_ids.h"

namespace mv::openproduct {
namespace {

struct EntryPrograms {
  std::string_view id;
  std::vector<std::string> names;
};

const std::vector<EntryPrograms>& entryTable() {
  static const std::vector<EntryPrograms> table = {
      {productid::kAiStation, {"Stelvora-AI-Agent.exe"}},
      {productid::kPhoneLab, {"Stelvora-AI-Agent.exe"}},
      {productid::kIosConsole, {"console-new.exe"}},
      {productid::kIosOfflineConsole, {"console-new.exe"}},
      {productid::kHarmonyConsole, {"console-new.exe"}},
      {productid::kAndroidConsole, {"androidconsole-new.exe"}},
      {productid::kFirmwareFlasher, {"FirmwareFlasher.exe", "firmware_flasher.exe", "固件烧录器.exe"}},
  };
  return table;
}

}  // namespace

std::vector<std::string> programExeCandidates(std::string_view id, const manifest::Component* component) {
  std::vector<std::string> out;
  // A matching row replaces the list instead of adding to it, so a second row for the same id
  // would hide the first. An id without a row leaves the list empty, and then only the shortcut
  // can supply a name.
  for (const EntryPrograms& row : entryTable())
    if (row.id == id) out = row.names;
  if (component && component->Shortcut) {
    std::string exe = text::TrimSpace(component->Shortcut->Exe);
    bool listed = std::any_of(out.begin(), out.end(), [&](const std::string& n) { return text::EqualFold(n, exe); });
    if (!exe.empty() && !listed) out.push_back(exe);
  }
  return out;
}

bool isStrictComponent(std::string_view id) {
  // The size is spelled out and must match the ids listed: a larger number would leave an empty
  // string_view at the end, and an empty id would then count as strict.
  static constexpr std::array<std::string_view, 6> strict = {productid::kAiStation,         productid::kPhoneLab,
                                                             productid::kIosConsole,        productid::kIosOfflineConsole,
                                                             productid::kAndroidConsole,    productid::kHarmonyConsole};
  return std::find(strict.begin(), strict.end(), id) != strict.end();
}

const std::vector<std::string>& ideaLaunchers() {
  static const std::vector<std::string> names = {"idea64.exe", "idea.exe", "idea.bat", "idea.sh", "idea"};
  return names;
}

}  // namespace mv::openproduct
