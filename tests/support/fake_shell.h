#pragma once
// Stand-ins for the desktop shell's application, window and tray: they record what the
// service asks of them and answer dialogs from a script. Thread-safe; header-only.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell_runtime.h"

namespace mv::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::json data;
};

class FakeShellApp : public platform::ShellApp {
 public:
  void Emit(std::string_view event, const nlohmann::json& data) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(event), data});
  }
  void QuitOnUiThread() override { quitCalls++; }

  Result<std::string> OpenFileDialog(const platform::OpenFileOptions& options) override {
    std::lock_guard lock(mu_);
    openFileRequests_.push_back(options);
    return nextAnswer(openFileAnswers_);
  }
  Result<std::string> ChooseFolderDialog(const platform::ChooseFolderOptions& options) override {
    std::lock_guard lock(mu_);
    chooseFolderRequests_.push_back(options);
    return nextAnswer(chooseFolderAnswers_);
  }

  //! Queues the answer of the next open-file / choose-folder dialog ("" is a cancel).
  void AnswerOpenFile(Result<std::string> answer) {
    std::lock_guard lock(mu_);
    openFileAnswers_.push_back(std::move(answer));
  }
  void AnswerChooseFolder(Result<std::string> answer) {
    std::lock_guard lock(mu_);
    chooseFolderAnswers_.push_back(std::move(answer));
  }

  std::vector<RecordedEvent> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  //! Data of every event with this name, in emission order.
  std::vector<nlohmann::json> EventData(std::string_view name) const {
    std::lock_guard lock(mu_);
    std::vector<nlohmann::json> out;
    for (const RecordedEvent& e : events_)
      if (e.name == name) out.push_back(e.data);
    return out;
  }
  void ClearEvents() {
    std::lock_guard lock(mu_);
    events_.clear();
  }
  std::vector<platform::OpenFileOptions> OpenFileRequests() const {
    std::lock_guard lock(mu_);
    return openFileRequests_;
  }
  std::vector<platform::ChooseFolderOptions> ChooseFolderRequests() const {
    std::lock_guard lock(mu_);
    return chooseFolderRequests_;
  }

  std::atomic<int> quitCalls{0};

 private:
  // An unscripted dialog behaves like a cancel.
  static Result<std::string> nextAnswer(std::deque<Result<std::string>>& answers) {
    if (answers.empty()) return std::string();
    Result<std::string> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }

  mutable std::mutex mu_;
  std::vector<RecordedEvent> events_;
  std::deque<Result<std::string>> openFileAnswers_;
  std::deque<Result<std::string>> chooseFolderAnswers_;
  std::vector<platform::OpenFileOptions> openFileRequests_;
  std::vector<platform::ChooseFolderOptions> chooseFolderRequests_;
};

class FakeShellWindow : public platform::ShellWindow {
 public:
  void Show() override { record("show"); }
  void Hide() override { record("hide"); }
  void Focus() override { record("focus"); }
  void Minimise() override { record("minimise"); }

  //! The calls in order: "show", "hide", "focus", "minimise".
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

class FakeShellTray : public platform::ShellTray {
 public:
  void Show() override { shows++; }
  std::atomic<int> shows{0};
};

//! The four handles attachRuntime takes, made and kept together.
struct FakeShell {
  std::shared_ptr<FakeShellApp> app = std::make_shared<FakeShellApp>();
  std::shared_ptr<FakeShellWindow> window = std::make_shared<FakeShellWindow>();
  std::shared_ptr<FakeShellTray> tray = std::make_shared<FakeShellTray>();
  std::shared_ptr<std::atomic<bool>> allowQuit = std::make_shared<std::atomic<bool>>(false);

  //! Attaches to a service (any type with attachRuntime(app, tray, window, allowQuit)).
  template <typename Service>
  void AttachTo(Service& service) {
    service.attachRuntime(app, tray, window, allowQuit);
  }
};

}  // namespace mv::testing
