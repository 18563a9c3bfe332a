#pragma once
// Fan-out of service events to the page's open event streams. Publish never blocks on a
// slow reader: each stream keeps a bounded queue and drops its oldest entries when full.
#include <condition_variable>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::webhost {

class EventHub {
 public:
  class Stream {
   public:
    //! The next formatted event, waiting at most `wait`; nullopt on time-out or once the hub
    //! is closed and the queue is empty.
    std::optional<std::string> Next(std::chrono::milliseconds wait);
    //! Every queued event in order, without waiting.
    std::vector<std::string> TakeAll();
    bool Closed() const;

   private:
    friend class EventHub;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    bool closed_ = false;
    std::function<void()> wake_;
  };

  static constexpr size_t kMaxQueued = 4096;

  //! wake, when given, is called after each event is queued and when the hub closes, on the
  //! publishing thread and under the hub's lock: it must only hand the work on (post it).
  std::shared_ptr<Stream> Subscribe(std::function<void()> wake = {});
  void Unsubscribe(const std::shared_ptr<Stream>& stream);
  //! Formats one Server-Sent Event ("event: <name>\ndata: <json>\n\n") for every stream.
  void Publish(std::string_view event, std::string_view jsonData);
  //! Wakes every stream and refuses new events; used when the host stops.
  void Close();
  size_t StreamCount() const;

  //! The wire form of one event; a payload never contains a line break (compact JSON).
  static std::string Format(std::string_view event, std::string_view jsonData);

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Stream>> streams_;
  bool closed_ = false;
};

}  // namespace mv::webhost
