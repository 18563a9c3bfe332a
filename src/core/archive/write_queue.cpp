#include "core/archive/write_queue.h"

#include <optional>

#include "core/archive/file_out.h"

namespace mv::archivex {
namespace {
constexpr size_t kMaxQueuedBytes = 8 << 20;
constexpr size_t kMaxQueuedOps = 4096;
}  // namespace

WriteQueue::WriteQueue() : thread_([this] { Run(); }) {}

WriteQueue::~WriteQueue() { (void)Finish(); }

bool WriteQueue::MakeDir(std::string path) { return Push({Kind::Dir, std::move(path), 0, {}}); }
bool WriteQueue::OpenFile(std::string path, unsigned mode) { return Push({Kind::Open, std::move(path), mode, {}}); }
bool WriteQueue::Write(std::vector<char> data) { return Push({Kind::Data, {}, 0, std::move(data)}); }
bool WriteQueue::CloseFile() { return Push({Kind::Close, {}, 0, {}}); }

bool WriteQueue::Push(Op op) {
  std::unique_lock lock(mu_);
  auto room = [&] { return error_ || (queuedBytes_ < kMaxQueuedBytes && ops_.size() < kMaxQueuedOps); };
  if (!room()) {
    producerWaiting_ = true;
    hasRoom_.wait(lock, room);
    producerWaiting_ = false;
  }
  if (error_) return false;
  queuedBytes_ += op.data.size();
  ops_.push_back(std::move(op));
  if (writerWaiting_) hasWork_.notify_one();
  return true;
}

Result<void> WriteQueue::Finish() {
  if (!thread_.joinable()) return error_ ? Result<void>(std::unexpected(*error_)) : Result<void>();
  {
    std::lock_guard lock(mu_);
    ops_.push_back({Kind::End, {}, 0, {}});
    hasWork_.notify_one();
  }
  thread_.join();
  if (error_) return std::unexpected(*error_);
  return {};
}

void WriteQueue::Run() {
  std::optional<OutFile> file;
  for (;;) {
    Op op;
    {
      std::unique_lock lock(mu_);
      if (ops_.empty()) {
        writerWaiting_ = true;
        hasWork_.wait(lock, [&] { return !ops_.empty(); });
        writerWaiting_ = false;
      }
      op = std::move(ops_.front());
      ops_.pop_front();
      queuedBytes_ -= op.data.size();
      // Wake a blocked producer only once half the room is free again.
      if (producerWaiting_ && queuedBytes_ < kMaxQueuedBytes / 2 && ops_.size() < kMaxQueuedOps / 2)
        hasRoom_.notify_one();
      if (op.kind == Kind::End) return;
      // After a failure the rest is only drained so that the producer never blocks.
      if (error_) continue;
    }
    Result<void> r;
    switch (op.kind) {
      case Kind::Dir:
        r = MakeDirs(op.path);
        break;
      case Kind::Open: {
        auto slash = op.path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) r = MakeDirs(op.path.substr(0, slash));
        if (r) {
          auto created = OutFile::Create(op.path, op.mode);
          if (created) file.emplace(std::move(*created));
          else r = std::unexpected(created.error());
        }
        break;
      }
      case Kind::Data:
        if (file) r = file->Write(op.data.data(), op.data.size());
        break;
      case Kind::Close:
        if (file) r = file->Close();
        file.reset();
        break;
      case Kind::End:
        break;
    }
    if (!r) {
      file.reset();
      std::lock_guard lock(mu_);
      error_ = r.error();
      hasRoom_.notify_one();
    }
  }
}

}  // namespace mv::archivex
