#pragma once
// A desktop hand-over that opens and starts nothing: it records every request (what, target,
// working folder) for the test to assert, and answers with the failures the test sets.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_handover.h"

namespace mv::testing {

class FakeDesktop final : public platform::DesktopHandover {
 public:
  struct Request {
    std::string action;  // "open-address", "open-folder", "reveal-file", "start", "hunt"
    std::string target;
    std::string workingDir;  // "start" only
    int pid = 0;             // "hunt" only

    bool operator==(const Request&) const = default;
  };

  Result<void> OpenAddress(const std::string& address) override { return record({"open-address", address}); }
  Result<void> OpenFolder(const std::string& folder) override { return record({"open-folder", folder}); }
  Result<void> RevealFile(const std::string& file) override { return record({"reveal-file", file}); }
  Result<int> StartProgram(const std::string& program, const std::string& workingDir) override {
    MV_TRY(record({"start", program, workingDir}));
    return startedPid;
  }
  void HuntWindow(const std::string& program, int pid) override { (void)record({"hunt", program, "", pid}); }

  std::vector<Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  //! Makes every later request fail with this message (after recording it).
  void failWith(std::string message) {
    std::lock_guard lock(mu_);
    failure_ = std::move(message);
  }

  int startedPid = 4242;

 private:
  Result<void> record(Request r) {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(r));
    if (failure_) return Fail(*failure_, ErrorCode::Io);
    return {};
  }

  mutable std::mutex mu_;
  std::vector<Request> requests_;
  std::optional<std::string> failure_;
};

}  // namespace mv::testing
