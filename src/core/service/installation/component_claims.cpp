/*
 * Keeps a map from component id to the work holding it, and hands out Claim objects whose
 * destruction erases the entry. Every access to the map takes mu_, and a held id is refused at
 * once instead of waited for. A Claim points back at its ComponentClaims, which must therefore
 * outlive it.
 */
#include "core/service/installation/component_claims.h"

#include <set>

namespace mv {

// Emptying the source's owner leaves exactly one Claim to erase the entry.
ComponentClaims::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(std::move(other.id_)) {}

ComponentClaims::Claim& ComponentClaims::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    // Gives up the id held so far before taking the other; overwriting owner_ and id_ first would
    // leave the old id held for good.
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

void ComponentClaims::Claim::Release() {
  // Clearing owner_ first makes a second Release, or the destructor after one, do nothing.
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
  return "该组件正忙，请稍后再试";
}

Result<ComponentClaims::Claim> ComponentClaims::Take(const std::string& id, ComponentWork work) {
  std::lock_guard lock(mu_);
  if (auto it = held_.find(id); it != held_.end()) return Fail(BusyMessage(it->second), ErrorCode::Busy);
  held_.emplace(id, work);
  return Claim(this, id);
}

Result<std::vector<ComponentClaims::Claim>> ComponentClaims::TakeAll(const std::vector<std::string>& ids,
                                                                     ComponentWork work) {
  std::lock_guard lock(mu_);
  // All ids are checked before any is entered, under one lock, so a refusal leaves nothing to
  // undo.
  const std::set<std::string> unique(ids.begin(), ids.end());
  for (const std::string& id : unique)
    if (auto it = held_.find(id); it != held_.end()) return Fail(BusyMessage(it->second), ErrorCode::Busy);
  std::vector<Claim> claims;
  for (const std::string& id : ids) {
    // For ids a, b, a the second a fails to insert, and two claims come back.
    if (!held_.emplace(id, work).second) continue;
    // The temporary is moved from, so its destructor has no owner and doesn't lock mu_ again,
    // which would deadlock here.
    claims.push_back(Claim(this, id));
  }
  return claims;
}

std::optional<ComponentWork> ComponentClaims::HeldFor(const std::string& id) const {
  std::lock_guard lock(mu_);
  if (auto it = held_.find(id); it != held_.end()) return it->second;
  return std::nullopt;
}

void ComponentClaims::release(const std::string& id) {
  std::lock_guard lock(mu_);
  held_.erase(id);
}

void ComponentClaims::relabel(const std::string& id, ComponentWork work) {
  std::lock_guard lock(mu_);
  if (auto it = held_.find(id); it != held_.end()) it->second = work;
}

}  // namespace mv
