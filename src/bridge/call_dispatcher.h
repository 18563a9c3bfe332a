#pragma once
// The one way a page's call reaches the service, whatever carries it (WebKit's script
// messages, WebView2's web messages, HTTP): decoded once, run on the lane of its row, answered
// in one shape. A host keeps only its transport. The refusals are the operation table's own.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "bridge/call_lanes.h"

namespace mv {
class DownloaderService;
}

namespace mv::bridge {

//! Threads of each lane: a long call (an installation, a catalogue load) never holds the
//! workers that the quick ones need.
inline constexpr size_t kQuickWorkers = 4;
inline constexpr size_t kLongWorkers = 4;

//! One call of the page: {"id": 7, "op": "AppInfo", "args": [...]}. The id is echoed back
//! unchanged; args is passed on as it came, and the table refuses anything but an array.
struct PageCall {
  nlohmann::json id;
  std::string op;
  nlohmann::json args;
};

//! Parses one posted message; anything but a JSON object fails ("页面消息不是 JSON 对象").
Result<nlohmann::json> ParseMessage(std::string_view jsonText);
//! The call in a parsed message. A call without a number or string id cannot be answered
//! and fails; a missing op or args decodes as an empty name or list, which the table refuses.
Result<PageCall> DecodeCall(const nlohmann::json& message);

//! The call of an HTTP request: the operation named by the path, the body the JSON text of
//! the argument array (text that is not JSON is kept as a non-array, for the table to refuse).
PageCall CallOfBody(std::string op, std::string_view body);

//! {"id": id, "result": value}, or {"id": id, "error": message, "code": word} with "hint"
//! when the error has one. Without "id" when id is null (an HTTP answer belongs to its
//! request).
nlohmann::json Answer(const nlohmann::json& id, const Result<nlohmann::json>& outcome);

class CallDispatcher {
 public:
  explicit CallDispatcher(DownloaderService& service);
  //! Waits for every queued and running call.
  ~CallDispatcher();
  CallDispatcher(const CallDispatcher&) = delete;
  CallDispatcher& operator=(const CallDispatcher&) = delete;

  using Reply = std::function<void(nlohmann::json answer)>;

  //! Runs call on its row's lane and hands the answer to reply on that lane's thread. False
  //! (the call dropped, reply never called) once the dispatcher is closing.
  bool Submit(PageCall call, Reply reply);
  //! Runs call on this thread and gives its answer.
  nlohmann::json Run(const PageCall& call);

  //! Refuses new calls; queued and running ones still end. Never waits.
  void Close() { lanes_.Close(); }
  //! Close, then waits until every call has ended.
  void Join() { lanes_.Join(); }

 private:
  DownloaderService& service_;
  CallLanes lanes_;
};

}  // namespace mv::bridge
