#pragma once
// One claim per component id: installation, uninstallation, upgrade and a download run each
// hold the ids they work on, so that two of them never touch the same folders or package at
// once. A claim that writes outside its package also names the folders it writes in (the disk
// image writes inside the iOS consoles' folders), and no two claims hold overlapping folders.
// A second claim is refused at once with a message saying what is in progress.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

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
    //! Relabel, adding folders the work writes in; refused as Take is, and the claim then
    //! stays as it was.
    Result<void> Widen(ComponentWork work, const std::vector<std::string>& folders);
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

  //! Claims id for work and the folders it writes in; ErrorCode::Busy with BusyMessage when
  //! id is held, with FolderBusyMessage when a held claim's folder is one of these, lies
  //! inside one or holds one.
  Result<Claim> Take(const std::string& id, ComponentWork work, const std::vector<std::string>& folders = {});
  //! Claims every id or none; duplicates are claimed once.
  Result<std::vector<Claim>> TakeAll(const std::vector<std::string>& ids, ComponentWork work);
  //! What id is held for, if it is.
  std::optional<ComponentWork> HeldFor(const std::string& id) const;

  //! The refusal shown when id is held for work, e.g. "该组件正在安装中，请等待当前安装完成".
  static std::string BusyMessage(ComponentWork held);
  //! The refusal when another component's work holds an overlapping folder, e.g.
  //! "「ios_disk_image」正在安装，它使用的文件夹与此操作重叠，请等它完成后再试".
  static std::string FolderBusyMessage(const std::string& holder, ComponentWork held);

 private:
  struct Holding {
    ComponentWork work;
    std::vector<std::string> folders;
  };
  void release(const std::string& id);
  void relabel(const std::string& id, ComponentWork work);
  Result<void> widen(const std::string& id, ComponentWork work, const std::vector<std::string>& folders);
  //! The refusal for a claim of id and folders; empty when none. widening: id is the
  //! asker's own claim, and only the folders of the others count.
  std::optional<Error> conflict(const std::string& id, const std::vector<std::string>& folders, bool widening) const;

  mutable std::mutex mu_;
  std::map<std::string, Holding> held_;
};

}  // namespace mv
