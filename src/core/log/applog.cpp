/*
 * Keeps the current log file and its folder in one process-wide state behind a mutex. Init opens
 * the new file before it takes the lock and swaps it in only when that has succeeded. write
 * formats its line before locking, so the mutex is held just for the append.
 */
#include "core/log/applog.h"

#include <ctime>
#include <mutex>
#include <optional>

#include "platform/files.h"

namespace mv::applog {

namespace {

struct State {
  std::mutex mu;
  std::optional<platform::FileHandle> file;
  std::string dir;
};

State& state() {
  // Built on first use, so a call made during static initialization finds it ready.
  static State s;
  return s;
}

std::string joinPath(const std::string& a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (a.back() == '/') return a + std::string(b);
  return a + "/" + std::string(b);
}

}  // namespace

std::string FormatTimestamp(time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  long offset = local.tm_gmtoff;
  if (offset == 0) return std::string(date) + "Z";
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  // An offset of 19800 seconds gives +05:30. The sign has been taken off before this, as the hours
  // and the minutes of a negative offset would otherwise both carry a minus: -12600 gives -03:30.
  return fmt::format("{}{}{:02}:{:02}", date, sign, offset / 3600, (offset % 3600) / 60);
}

std::string DirFor(const std::string& root) { return joinPath(joinPath(root, "Downloader"), "logs"); }

Result<void> Init(const std::string& root) {
  std::string dir = DirFor(root);
  // Opened folder by folder below the root, so that a link planted there is not followed.
  platform::FileHandle folder = MV_TRY(platform::OpenFolderBeneath(root, "Downloader/logs", platform::MissingFolders::Create));

  time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S.log", &local);
  std::string file = joinPath(dir, name);
  platform::FileHandle opened = MV_TRY(platform::OpenForAppendIn(folder, name));

  {
    // The block must end before Infof below: write locks the same mutex, which is not recursive.
    State& s = state();
    std::lock_guard lock(s.mu);
    s.file.emplace(std::move(opened));
    s.dir = dir;
  }
  Infof("log started: {}", file);
  return {};
}

std::string Dir() {
  State& s = state();
  std::lock_guard lock(s.mu);
  // Copied while the lock is held, since Init may assign dir from another thread.
  return s.dir;
}

void write(Level level, std::string_view message) {
  std::string line = fmt::format("{} [{}] {}\n", FormatTimestamp(std::time(nullptr)),
                                 level == Level::Info ? "INFO" : "ERROR", message);
  State& s = state();
  std::lock_guard lock(s.mu);
  if (!s.file) return;
  // A failed write is ignored by design: there is nowhere left to report it.
  (void)s.file->WriteAll(line.data(), line.size());
}

}  // namespace mv::applog
