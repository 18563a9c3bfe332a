#pragma once
// One claim per component id: installation, uninstallation, upgrade and a download run each
// hold the ids they work on, so that two of them never touch the same folders or package at
// once. A second claim on a held id is refused at once with a message saying what is in
// progress.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace mv {

enum class ComponentWork { Downloading, Installing, Uninstalling, Upgrading };

class ComponentClaims {
 public:
  //! A held claim; released when destroyed. Movable, not copyable.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim();

    const std::string& id() const { return id_; }
    bool held() const { return owner_ != nullptr; }
    //! Says what the holder is doing now (a run installing what it downloaded).
    void Relabel(ComponentWork work);
    void Release();

   private:
    friend class ComponentClaims;
    Claim(ComponentClaims* owner, std::string id) : owner_(owner), id_(std::move(id)) {}
    ComponentClaims* owner_ = nullptr;
    std::string id_;
  };

  ComponentClaims() = default;
  ComponentClaims(const ComponentClaims&) = delete;
  ComponentClaims& operator=(const ComponentClaims&) = delete;

  //! Claims id for work; ErrorCode::Busy with BusyMessage when it is held.
  Result<Claim> Take(const std::string& id, ComponentWork work);
  //! Claims every id or none; duplicates are claimed once.
  Result<std::vector<Claim>> TakeAll(const std::vector<std::string>& ids, ComponentWork work);
  //! What id is held for, if it is.
  std::optional<ComponentWork> HeldFor(const std::string& id) const;

  //! The refusal shown when id is held for work, e.g. "该组件正在安装中，请等待当前安装完成".
  static std::string BusyMessage(ComponentWork held);

 private:
  void release(const std::string& id);
  void relabel(const std::string& id, ComponentWork work);

  mutable std::mutex mu_;
  std::map<std::string, ComponentWork> held_;
};

}  // namespace mv
