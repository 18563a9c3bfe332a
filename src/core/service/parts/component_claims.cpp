/*
 * Tracks which component ids are in use in one map, held_, guarded by mu_. Take and TakeAll add
 * entries and hand out Claim objects; a Claim calls back through its owner pointer to relabel,
 * widen or, at the latest in its destructor, erase its entry. The ComponentClaims object must
 * therefore outlive its claims.
 */
#include "core/service/parts/component_claims.h"

#include <set>

#include <fmt/format.h>

#include "base/path_rules.h"

namespace mv {

// The source loses its owner, so its destructor releases nothing and the entry has one holder.
ComponentClaims::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(std::move(other.id_)) {}

ComponentClaims::Claim& ComponentClaims::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    // Without this the id held until now would stay in held_ with no claim left to erase it.
    Release();
    owner_ = std::exchange(other.owner_, nullptr);
    id_ = std::move(other.id_);
  }
  return *this;
}

ComponentClaims::Claim::~Claim() { Release(); }

void ComponentClaims::Claim::Relabel(ComponentWork work) {
  if (owner_) owner_->relabel(id_, work);
}

Result<void> ComponentClaims::Claim::Widen(ComponentWork work, const std::vector<std::string>& folders) {
  // An empty or released claim reports success and changes nothing.
  if (!owner_) return {};
  return owner_->widen(id_, work, folders);
}

void ComponentClaims::Claim::Release() {
  // The owner is cleared first, so a second Release, or the destructor after one, does nothing.
  // id_ keeps its text.
  if (auto* owner = std::exchange(owner_, nullptr)) owner->release(id_);
}

std::string ComponentClaims::BusyMessage(ComponentWork held) {
  switch (held) {
    case ComponentWork::Downloading:
      return "该组件正在下载中，请等待当前下载完成";
    case ComponentWork::Installing:
      return "该组件正在安装中，请等待当前安装完成";
    case ComponentWork::Uninstalling:
      return "该组件正在卸载中，请等待当前卸载完成";
    case ComponentWork::Upgrading:
      return "该组件正在升级中，请等待当前升级完成";
  }
  // Reached only by a value outside the enumerators, as each case above returns.
  return "该组件正忙，请稍后再试";
}

std::string ComponentClaims::FolderBusyMessage(const std::string& holder, ComponentWork held) {
  const char* doing = "处理";
  switch (held) {
    case ComponentWork::Downloading: doing = "下载"; break;
    case ComponentWork::Installing: doing = "安装"; break;
    case ComponentWork::Uninstalling: doing = "卸载"; break;
    case ComponentWork::Upgrading: doing = "升级"; break;
  }
  return fmt::format("「{}」正在{}，它使用的文件夹与此操作重叠，请等它完成后再试", holder, doing);
}

namespace {

// Tested both ways, so "/a" and "/a/b" overlap whichever is asked for first.
bool overlap(const std::string& a, const std::string& b) { return pathrules::IsInside(a, b) || pathrules::IsInside(b, a); }

}  // namespace

// Takes no lock itself: the caller must hold mu_ and keep it until held_ is changed, or another
// claim could slip in between.
std::optional<Error> ComponentClaims::conflict(const std::string& id, const std::vector<std::string>& folders,
                                               bool widening) const {
  if (auto it = held_.find(id); it != held_.end() && !widening)
    return Error(BusyMessage(it->second.work), ErrorCode::Busy);
  for (const auto& [heldID, holding] : held_) {
    // When widening, the claim's own folders may overlap the new ones.
    if (heldID == id) continue;
    for (const std::string& mine : folders)
      for (const std::string& theirs : holding.folders)
        if (overlap(mine, theirs)) return Error(FolderBusyMessage(heldID, holding.work), ErrorCode::Busy);
  }
  return std::nullopt;
}

Result<ComponentClaims::Claim> ComponentClaims::Take(const std::string& id, ComponentWork work,
                                                     const std::vector<std::string>& folders) {
  std::lock_guard lock(mu_);
  if (auto refused = conflict(id, folders, false)) return Fail(std::move(*refused));
  held_.emplace(id, Holding{work, folders});
  // The temporary Claim is emptied when moved into the result, so its destructor does not call
  // release, which would lock mu_ a second time.
  return Claim(this, id);
}

Result<void> ComponentClaims::widen(const std::string& id, ComponentWork work, const std::vector<std::string>& folders) {
  std::lock_guard lock(mu_);
  auto it = held_.find(id);
  if (it == held_.end()) return {};
  if (auto refused = conflict(id, folders, true)) return Fail(std::move(*refused));
  // Changed only after the conflict check, so a refusal leaves work and folders as they were. New
  // folders are added to the old ones, which stay held until release.
  it->second.work = work;
  it->second.folders.insert(it->second.folders.end(), folders.begin(), folders.end());
  return {};
}

Result<std::vector<ComponentClaims::Claim>> ComponentClaims::TakeAll(const std::vector<std::string>& ids,
                                                                     ComponentWork work) {
  std::lock_guard lock(mu_);
  // All ids are checked before the first is added, under the same lock, which makes this all or
  // none. No folders are named, so only ids can conflict.
  const std::set<std::string> unique(ids.begin(), ids.end());
  for (const std::string& id : unique)
    if (auto it = held_.find(id); it != held_.end()) return Fail::Busy(BusyMessage(it->second.work));
  std::vector<Claim> claims;
  for (const std::string& id : ids) {
    // Held ids were refused above, so this fails only for a repeat within ids: {a, b, a} gives two
    // claims.
    if (!held_.emplace(id, Holding{work, {}}).second) continue;
    claims.push_back(Claim(this, id));
  }
  return claims;
}

std::optional<ComponentWork> ComponentClaims::HeldFor(const std::string& id) const {
  std::lock_guard lock(mu_);
  if (auto it = held_.find(id); it != held_.end()) return it->second.work;
  return std::nullopt;
}

void ComponentClaims::release(const std::string& id) {
  std::lock_guard lock(mu_);
  held_.erase(id);
}

void ComponentClaims::relabel(const std::string& id, ComponentWork work) {
  std::lock_guard lock(mu_);
  if (auto it = held_.find(id); it != held_.end()) it->second.work = work;
}

}  // namespace mv
