#include "core/service/parts/root_lock.h"

#include <utility>

#include "base/path_rules.h"
#include "platform/files.h"

namespace mv {

RootWriteLock::Hold::Hold(Hold&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), root_(std::move(other.root_)) {}

RootWriteLock::Hold& RootWriteLock::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->release(root_);
    owner_ = std::exchange(other.owner_, nullptr);
    root_ = std::move(other.root_);
  }
  return *this;
}

RootWriteLock::Hold::~Hold() {
  if (owner_) owner_->release(root_);
}

Result<RootWriteLock::Hold> RootWriteLock::Take(const std::string& root) {
  if (text::TrimSpace(root).empty()) return Hold();
  std::unique_lock lock(mu_);
  // A second taker of the same root waits for the first open to end instead of opening the
  // file again, which its own process's lock would refuse as busy.
  opened_.wait(lock, [&] { return !opening_.contains(root); });
  if (auto it = held_.find(root); it != held_.end()) {
    ++it->second.shares;
    return Hold(this, root);
  }
  opening_.insert(root);
  lock.unlock();
  // The lock file's open is file work that can be slow (a network folder): no mutex across it.
  auto taken = [&]() -> Result<platform::FileLock> {
    auto folder = platform::OpenFolderBeneath(root, "Downloader", platform::MissingFolders::Create);
    if (!folder) return Fail(Error::Wrap("无法锁定安装目录：", std::move(folder).error()));
    auto file = platform::TryLockFileIn(*folder, ".lock");
    if (!file) {
      if (file.error().Is(ErrorCode::Busy)) return Fail(Error::WithCause(kRootBusyMessage, file.error()));
      return Fail(Error::Wrap("无法锁定安装目录：", std::move(file).error()));
    }
    return file;
  }();
  lock.lock();
  opening_.erase(root);
  opened_.notify_all();
  if (!taken) return Fail(std::move(taken).error());
  held_.emplace(root, Entry{std::move(*taken), 1});
  return Hold(this, root);
}

void RootWriteLock::release(const std::string& root) {
  std::lock_guard lock(mu_);
  auto it = held_.find(root);
  if (it != held_.end() && --it->second.shares == 0) held_.erase(it);
}

}  // namespace mv
