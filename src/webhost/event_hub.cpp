/*
 * Fans each published event out to every subscriber's own queue, already formatted as Server-Sent
 * Events text. A reader either blocks in Next or is told by its wake callback and empties the
 * queue with TakeAll. Locks are taken in one order, the hub's before a stream's, and the readers
 * take only their stream's. Closing is final: later events are dropped and later subscribers get a
 * stream that is already closed.
 */
#include "webhost/event_hub.h"

#include <algorithm>

namespace mv::webhost {

// Events queued before closing are still handed out. An empty result means a timeout or a closed,
// drained stream; Closed tells them apart.
std::optional<std::string> EventHub::Stream::Next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, wait, [&] { return !queue_.empty() || closed_; });
  if (queue_.empty()) return std::nullopt;
  std::string next = std::move(queue_.front());
  queue_.pop_front();
  return next;
}

std::vector<std::string> EventHub::Stream::TakeAll() {
  std::lock_guard lock(mu_);
  std::vector<std::string> all(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return all;
}

bool EventHub::Stream::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::shared_ptr<EventHub::Stream> EventHub::Subscribe(std::function<void()> wake) {
  auto stream = std::make_shared<Stream>();
  stream->wake_ = std::move(wake);
  std::lock_guard lock(mu_);
  // A late subscriber learns of the closing from Closed, as its wake is not called.
  if (closed_) stream->closed_ = true;
  else streams_.push_back(stream);
  return stream;
}

// Publish and Close call wake under this same lock, so once this returns no other thread's
// publishing calls it for this stream.
void EventHub::Unsubscribe(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mu_);
  std::erase(streams_, stream);
}

std::string EventHub::Format(std::string_view event, std::string_view jsonData) {
  std::string out;
  // The 16 is the fixed text: 7 for "event: ", 7 for the line break and "data: ", 2 for the final
  // blank line.
  out.reserve(event.size() + jsonData.size() + 16);
  out.append("event: ").append(event).append("\ndata: ");
  // JSON text from the service is compact; a stray line break would end the field early.
  for (char c : jsonData) {
    // Each further line gets its own data field, so a two-line text arrives as two lines of one
    // event.
    if (c == '\n') out.append("\ndata: ");
    else if (c != '\r') out.push_back(c);
  }
  out.append("\n\n");
  return out;
}

void EventHub::Publish(std::string_view event, std::string_view jsonData) {
  const std::string wire = Format(event, jsonData);
  std::lock_guard lock(mu_);
  if (closed_) return;
  for (const auto& s : streams_) {
    {
      std::lock_guard slock(s->mu_);
      // A reader that falls behind loses its oldest events, which bounds memory and never blocks
      // the publisher.
      if (s->queue_.size() >= kMaxQueued) s->queue_.pop_front();
      s->queue_.push_back(wire);
    }
    s->cv_.notify_one();
    // Runs with the hub's lock held, so a slow callback delays every other publisher and
    // subscriber.
    if (s->wake_) s->wake_();
  }
}

void EventHub::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  for (const auto& s : streams_) {
    {
      std::lock_guard slock(s->mu_);
      s->closed_ = true;
    }
    s->cv_.notify_all();
    if (s->wake_) s->wake_();
  }
  // Drops the hub's references only; a reader holding its stream can still drain it. A second
  // Close finds no streams and wakes nobody.
  streams_.clear();
}

size_t EventHub::StreamCount() const {
  std::lock_guard lock(mu_);
  return streams_.size();
}

}  // namespace mv::webhost
