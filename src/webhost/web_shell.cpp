/*
 * Forwards shell events to the hub as JSON, turns quitting into the stop callback and gives both
 * dialogs one shared answer.
 */
#include "webhost/web_shell.h"

namespace mv::webhost {

WebShellApp::WebShellApp(EventHub& hub, std::function<void()> requestStop, DialogAnswer dialogAnswer)
    : hub_(hub), requestStop_(std::move(requestStop)), dialogAnswer_(std::move(dialogAnswer)) {}

Result<std::string> WebShellApp::answerDialog() const {
  if (dialogAnswer_) return dialogAnswer_();
  return Fail("应用未就绪", ErrorCode::NotReady);
}

void WebShellApp::Emit(std::string_view event, const nlohmann::json& data) {
  // Indent -1 keeps the JSON on one line, as Publish needs; invalid UTF-8 becomes U+FFFD, where
  // dump's default handler would throw.
  hub_.Publish(event, data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void WebShellApp::QuitOnUiThread() {
  if (requestStop_) requestStop_();
}

Result<std::string> WebShellApp::OpenFileDialog(const platform::OpenFileOptions&) { return answerDialog(); }

Result<std::string> WebShellApp::ChooseFolderDialog(const platform::ChooseFolderOptions&) { return answerDialog(); }

}  // namespace mv::webhost
