// The Linux hand-over: xdg-open (or gio) for addresses and folders, the file manager's D-Bus
// interface for selecting a file, and detached starts for programs.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "platform/desktop_handover.h"
#include "platform/linux/desktop_handover_linux.h"
#include "platform/files.h"

namespace mv::platform {
namespace {

using namespace std::chrono_literals;
using linuxdesktop::FindProgram;
using linuxdesktop::RunAndWait;
using linuxdesktop::SpawnDetached;

constexpr auto kHuntLimit = 8s;
constexpr auto kHuntInterval = 150ms;
constexpr auto kDBusLimit = 5s;

// Paths handed to an opener are made absolute so that they always start with '/' and can
// never be read as one of its options.
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

// file:// address of an absolute path; everything but unreserved characters and '/' is
// percent-encoded, so the address is also safe inside a quoted D-Bus argument.
std::string fileURI(const std::string& absolute) {
  std::string out = "file://";
  for (unsigned char c : absolute) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

class LinuxDesktopHandover final : public DesktopHandover {
 public:
  explicit LinuxDesktopHandover(DesktopHandoverOptions options) : options_(std::move(options)) {}

  Result<void> OpenAddress(const std::string& address) override { return open(address, ""); }

  Result<void> OpenFolder(const std::string& folder) override {
    std::string abs = absolutePath(folder);
    struct stat st {};
    if (::stat(abs.c_str(), &st) != 0) return Fail(fmt::format("{}：{}", abs, OsErrorText(errno)), ErrorCode::Io);
    if (!S_ISDIR(st.st_mode)) return Fail(fmt::format("{}：{}", abs, OsErrorText(ENOTDIR)), ErrorCode::Io);
    return open(abs, "");
  }

  Result<void> RevealFile(const std::string& file) override {
    std::string abs = absolutePath(file);
    if (options_.fileManagerDBus) {
      auto status = RunAndWait({"gdbus", "call", "--session", "--timeout", "5", "--dest", "org.freedesktop.FileManager1",
                                "--object-path", "/org/freedesktop/FileManager1", "--method",
                                "org.freedesktop.FileManager1.ShowItems", fmt::format("['{}']", fileURI(abs)), ""},
                               kDBusLimit + 1s);
      if (status && *status == 0) return {};
    }
    // No file manager answers on the bus: show at least the folder that holds the file.
    return OpenFolder(std::filesystem::path(abs).parent_path().string());
  }

  Result<int> StartProgram(const std::string& program, const std::string& workingDir) override {
    std::string abs = absolutePath(program);
    struct stat st {};
    if (::stat(abs.c_str(), &st) != 0) return Fail(fmt::format("{}：{}", abs, OsErrorText(errno)), ErrorCode::Io);
    if (S_ISREG(st.st_mode) && ::access(abs.c_str(), X_OK) == 0) return SpawnDetached({abs}, workingDir);
    // Documents and other files that cannot run are opened the way the desktop would.
    std::vector<std::string> args = MV_TRY(opener());
    args.push_back(abs);
    return SpawnDetached(args, workingDir);
  }

  void HuntWindow(const std::string& program, int pid) override {
    std::string target = absolutePath(program);
    auto deadline = std::chrono::steady_clock::now() + kHuntLimit;
    std::thread([target, pid, deadline] {
      linuxdesktop::HuntWindowUntil(target, pid, deadline, kHuntInterval);
    }).detach();
  }

 private:
  Result<std::vector<std::string>> opener() const {
    if (!options_.opener.empty()) return options_.opener;
    if (FindProgram("xdg-open")) return std::vector<std::string>{"xdg-open"};
    if (FindProgram("gio")) return std::vector<std::string>{"gio", "open"};
    return Fail("未找到程序：xdg-open（PATH 中没有 xdg-open 或 gio）", ErrorCode::NotFound);
  }

  Result<void> open(const std::string& target, const std::string& workingDir) {
    std::vector<std::string> args = MV_TRY(opener());
    args.push_back(target);
    if (auto started = SpawnDetached(args, workingDir); !started) return Fail(std::move(started).error());
    return {};
  }

  DesktopHandoverOptions options_;
};

}  // namespace

std::shared_ptr<DesktopHandover> MakeDesktopHandover(DesktopHandoverOptions options) {
  return std::make_shared<LinuxDesktopHandover>(std::move(options));
}

}  // namespace mv::platform
