#include "webhost/web_shell.h"

#include <cstdlib>

namespace mv::webhost {

namespace {

Result<std::string> dialogAnswer() {
  if (const char* answer = std::getenv("MV_TEST_DIALOG_ANSWER")) return std::string(answer);
  return Fail("应用未就绪", ErrorCode::NotReady);
}

}  // namespace

WebShellApp::WebShellApp(EventHub& hub, std::function<void()> requestStop)
    : hub_(hub), requestStop_(std::move(requestStop)) {}

void WebShellApp::Emit(std::string_view event, const nlohmann::json& data) {
  hub_.Publish(event, data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void WebShellApp::QuitOnUiThread() {
  if (requestStop_) requestStop_();
}

Result<std::string> WebShellApp::OpenFileDialog(const platform::OpenFileOptions&) { return dialogAnswer(); }

Result<std::string> WebShellApp::ChooseFolderDialog(const platform::ChooseFolderOptions&) {
  return dialogAnswer();
}

}  // namespace mv::webhost
