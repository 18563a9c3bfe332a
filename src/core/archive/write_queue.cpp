#include "core/archive/write_queue.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>
#include <optional>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "platform/safe_remove.h"

namespace mv::archives {
namespace {
constexpr size_t kMaxQueuedBytes = 8 << 20;
constexpr size_t kMaxQueuedOps = 4096;

// Chunks from 64 KiB up take a pooled 256 KiB buffer; smaller ones stay cheap on the heap.
// The pool keeps what a queue of full chunks holds plus those being filled and written
// (10 MiB); it lives as long as the program, so a queue of smaller chunks hands the rest back.
constexpr size_t kPooledFrom = 64 << 10;
constexpr size_t kPooledSize = 256 << 10;
constexpr size_t kPoolKeeps = kMaxQueuedBytes / kPooledSize + 8;

// Windows gets a copy: its tools and updaters do not expect two names of one file, and one
// of them rewritten in place would change the other.
constexpr platform::SecondName SecondNameOfLinks() {
  return pathrules::NativeStyle() == pathrules::PathStyle::Windows ? platform::SecondName::Copy
                                                                   : platform::SecondName::LinkWhereAllowed;
}

struct ChunkPool {
  std::mutex mu;
  std::vector<char*> free;
};
// Never destroyed: a chunk may be let go during the exit of another static.
ChunkPool& Pool() {
  static ChunkPool* pool = new ChunkPool;
  return *pool;
}
}  // namespace

DataChunk DataChunk::Allocate(size_t n) {
  if (n < kPooledFrom || n > kPooledSize) return {{new char[std::max<size_t>(n, 1)], ChunkRecycle{n}}, n};
  {
    ChunkPool& pool = Pool();
    std::lock_guard lock(pool.mu);
    if (!pool.free.empty()) {
      char* p = pool.free.back();
      pool.free.pop_back();
      return {{p, ChunkRecycle{kPooledSize}}, n};
    }
  }
  return {{new char[kPooledSize], ChunkRecycle{kPooledSize}}, n};
}

void ChunkRecycle::operator()(char* p) const {
  if (capacity == kPooledSize) {
    ChunkPool& pool = Pool();
    std::lock_guard lock(pool.mu);
    if (pool.free.size() < kPoolKeeps) {
      pool.free.push_back(p);
      return;
    }
  }
  delete[] p;
}

WriteQueue::WriteQueue(std::string absDest, platform::FileHandle dest)
    : WriteQueue(std::move(absDest), std::move(dest), ExtractBudget(), false) {}

WriteQueue::WriteQueue(std::string absDest, platform::FileHandle dest, ExtractBudget budget, bool destMade)
    : absDest_(std::move(absDest)),
      dest_(std::move(dest)),
      budget_(budget),
      destMade_(destMade),
      thread_([this] { Run(); }) {}

WriteQueue::~WriteQueue() { (void)Finish(); }

bool WriteQueue::Refuse(Error e) {
  std::lock_guard lock(mu_);
  if (!error_) {
    error_ = std::move(e);
    takeBack_ = true;
  }
  hasRoom_.notify_one();
  return false;
}

bool WriteQueue::CountEntry() {
  if (++entries_ > budget_.MaxEntries()) return Refuse(budget_.TooManyEntries());
  return true;
}

bool WriteQueue::MakeDir(std::string path) { return Push({Kind::Dir, std::move(path), 0, {}, {}}); }

bool WriteQueue::OpenFile(std::string path, unsigned mode, int64_t declared) {
  fileName_ = path.size() > absDest_.size() && path.starts_with(absDest_) ? path.substr(absDest_.size() + 1) : path;
  if (declared != kUnknownSize && declared > budget_.Bytes() - written_)
    return Refuse(budget_.TooLarge(SaturatingAdd(written_, declared)));
  fileDeclared_ = declared;
  fileLeft_ = declared;
  return Push({Kind::Open, std::move(path), mode, {}, {}});
}

// Two comparisons per chunk: the whole cost of the budget on the way of the data.
bool WriteQueue::Write(DataChunk data) {
  const auto n = static_cast<int64_t>(data.size);
  if (n > fileLeft_) return Refuse(ExtractBudget::PastDeclared(fileName_, fileDeclared_));
  if (n > budget_.Bytes() - written_) return Refuse(budget_.TooLarge(written_ + n));
  fileLeft_ -= n;
  written_ += n;
  return Push({Kind::Data, {}, 0, std::move(data), {}});
}

bool WriteQueue::CloseFile() { return Push({Kind::Close, {}, 0, {}, {}}); }

bool WriteQueue::LinkFile(std::string path, std::string from, int64_t bytes) {
  if (bytes > budget_.Bytes() - written_) return Refuse(budget_.TooLarge(SaturatingAdd(written_, bytes)));
  written_ += bytes;
  return Push({Kind::Link, std::move(path), 0, {}, std::move(from)});
}

bool WriteQueue::Push(Op op) {
  std::unique_lock lock(mu_);
  auto room = [&] { return error_ || (queuedBytes_ < kMaxQueuedBytes && ops_.size() < kMaxQueuedOps); };
  if (!room()) {
    producerWaiting_ = true;
    hasRoom_.wait(lock, room);
    producerWaiting_ = false;
  }
  if (error_) return false;
  queuedBytes_ += op.data.size;
  ops_.push_back(std::move(op));
  if (writerWaiting_) hasWork_.notify_one();
  return true;
}

Result<void> WriteQueue::Finish() {
  if (!thread_.joinable()) return error_ ? Result<void>(std::unexpected(*error_)) : Result<void>();
  {
    std::lock_guard lock(mu_);
    ops_.push_back({Kind::End, {}, 0, {}, {}});
    hasWork_.notify_one();
  }
  thread_.join();
  if (takeBack_) {
    TakeBack();
  } else {
    DropKept();
  }
  if (error_) return std::unexpected(*error_);
  return {};
}

void WriteQueue::NoteFolders(const std::string& relative) {
  // A folder missing now is made by the walk that follows, and so are all below it.
  bool missing = false;
  for (size_t slash = 0; slash != std::string::npos;) {
    slash = relative.find('/', slash + 1);
    std::string prefix = relative.substr(0, slash);
    if (knownFolders_.contains(prefix)) continue;
    if (!missing) {
      auto kind = platform::KindOfPath(absDest_ + "/" + prefix);
      missing = kind && *kind == platform::PathKind::Missing;
    }
    if (missing && madeFolders_.insert(prefix).second) madeFolderList_.push_back(prefix);
    knownFolders_.insert(std::move(prefix));
  }
}

Result<void> WriteQueue::KeepOld(const platform::FileHandle& parent, const std::string& folder,
                                 const std::string& name) {
  if (MV_TRY(platform::FileSizeIn(parent, name)) < 0) return {};
  std::string aside = fmt::format(".mv-replaced-{}", kept_.size());
  MV_TRY(platform::RenameIn(parent, name, aside));
  kept_.push_back({folder, name, std::move(aside)});
  return {};
}

// Best effort, in the order that leaves the least behind: a failure only leaves that entry.
void WriteQueue::TakeBack() {
  lastFolderHandle_.reset();
  if (destMade_) {
    dest_ = platform::FileHandle();
    auto [parent, name] = platform::SplitLast(absDest_);
    (void)platform::RemoveTreeBeneath(parent.empty() ? "/" : parent, name);
    return;
  }
  for (const std::string& file : madeFileList_) {
    if (!madeFolders_.contains(platform::SplitLast(file).first)) (void)platform::RemoveTreeBeneath(absDest_, file);
  }
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (auto folder = platform::OpenFolderBeneath(dest_, it->folder, platform::MissingFolders::Refuse))
      (void)platform::RenameIn(*folder, it->aside, it->name);
  }
  for (const std::string& folder : madeFolderList_) {
    auto parent = platform::SplitLast(folder).first;
    if (parent.empty() || !madeFolders_.contains(parent)) (void)platform::RemoveTreeBeneath(absDest_, folder);
  }
}

void WriteQueue::DropKept() {
  std::optional<platform::FileHandle> folder;
  const std::string* folderName = nullptr;
  for (const Kept& k : kept_) {
    if (!folderName || *folderName != k.folder) {
      folder.reset();
      folderName = &k.folder;
      if (auto opened = platform::OpenFolderBeneath(dest_, k.folder, platform::MissingFolders::Refuse))
        folder.emplace(std::move(*opened));
    }
    if (folder) (void)platform::RemoveFileIn(*folder, k.aside);
  }
  kept_.clear();
}

void WriteQueue::Run() {
  std::optional<platform::FileHandle> file;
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
      queuedBytes_ -= op.data.size;
      // Wake a blocked producer only once half the room is free again.
      if (producerWaiting_ && queuedBytes_ < kMaxQueuedBytes / 2 && ops_.size() < kMaxQueuedOps / 2)
        hasRoom_.notify_one();
      if (op.kind == Kind::End) return;
      // After a failure the rest is only drained so that the producer never blocks.
      if (error_) continue;
    }
    Result<void> r = Apply(op, file);
    if (!r) {
      file.reset();
      std::lock_guard lock(mu_);
      error_ = r.error();
      hasRoom_.notify_one();
    }
  }
}

Result<std::string> WriteQueue::RelativeOf(const std::string& path) const {
  if (path == absDest_) return std::string();
  std::string prefix = absDest_ == "/" ? absDest_ : absDest_ + "/";
  if (!path.starts_with(prefix))
    return Fail(Error(fmt::format("{} is not inside {}", path, absDest_), ErrorCode::PathEscape));
  return path.substr(prefix.size());
}

Result<const platform::FileHandle*> WriteQueue::FolderBelow(std::string_view relative) {
  if (!lastFolderHandle_ || lastFolder_ != relative) {
    lastFolderHandle_.reset();
    lastFolder_ = relative;
    // In a folder made by this extraction nothing old can be replaced, nor needs noting.
    if (destMade_) {
      lastFolderMade_ = true;
    } else if (relative.empty()) {
      lastFolderMade_ = false;
    } else {
      NoteFolders(lastFolder_);
      lastFolderMade_ = madeFolders_.contains(lastFolder_);
    }
    lastFolderHandle_.emplace(MV_TRY(platform::OpenFolderBeneath(dest_, relative, platform::MissingFolders::Create)));
  }
  return &*lastFolderHandle_;
}

Result<void> WriteQueue::Apply(Op& op, std::optional<platform::FileHandle>& file) {
  switch (op.kind) {
    case Kind::Dir: {
      std::string relative = MV_TRY(RelativeOf(op.path));
      if (!relative.empty()) MV_TRY(FolderBelow(relative));
      return {};
    }
    case Kind::Open: {
      std::string relative = MV_TRY(RelativeOf(op.path));
      // An entry naming the destination itself ("a/..") cannot become a file.
      if (relative.empty()) return Fail(platform::OsError("open", op.path, EISDIR));
      auto [folder, name] = platform::SplitLast(relative);
      const platform::FileHandle* parent = MV_TRY(FolderBelow(folder));
      MV_TRY(NoteReplaced(*parent, std::move(relative)));
      file.emplace(MV_TRY(platform::CreateFileIn(*parent, name, op.mode)));
      return {};
    }
    case Kind::Link:
      return ApplyLink(op);
    case Kind::Data:
      if (file) return file->WriteAll(op.data.data(), op.data.size);
      return {};
    case Kind::Close: {
      Result<void> r;
      if (file) r = file->Close();
      file.reset();
      return r;
    }
    case Kind::End:
      return {};
  }
  return {};
}

Result<void> WriteQueue::NoteReplaced(const platform::FileHandle& parent, std::string relative) {
  if (lastFolderMade_ || madeFiles_.contains(relative)) return {};
  auto [folder, name] = platform::SplitLast(relative);
  MV_TRY(KeepOld(parent, folder, name));
  madeFileList_.push_back(relative);
  madeFiles_.insert(std::move(relative));
  return {};
}

// Ops run in order, so the file linked to was written and closed before: the second name
// never sees a part of it.
Result<void> WriteQueue::ApplyLink(const Op& op) {
  const std::string fromRelative = MV_TRY(RelativeOf(op.from));
  std::string relative = MV_TRY(RelativeOf(op.path));
  if (relative.empty()) return Fail(platform::OsError("link", op.path, EISDIR));
  auto [fromFolderName, fromName] = platform::SplitLast(fromRelative);
  const platform::FileHandle fromFolder =
      MV_TRY(platform::OpenFolderBeneath(dest_, fromFolderName, platform::MissingFolders::Refuse));
  auto [folder, name] = platform::SplitLast(relative);
  const platform::FileHandle* parent = MV_TRY(FolderBelow(folder));
  MV_TRY(NoteReplaced(*parent, std::move(relative)));
  return platform::LinkOrCopyIn(fromFolder, fromName, *parent, name, SecondNameOfLinks());
}

}  // namespace mv::archives
