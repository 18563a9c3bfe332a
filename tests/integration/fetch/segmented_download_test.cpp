// Segmented DownloadFile against the loopback fault server: pieces over several connections
// into one file, the range record that lets a pause or a kill resume without refetching
// finished pieces, and the fall-back to one stream when the server cannot serve ranges of
// one unchanged file.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/download/fetch_download.h"
#include "core/download/pkghash.h"
#include "core/download/range_record.h"
#include "core/download/resume_validator.h"
#include "core/download/stream_digest.h"
#include "support/child_process.h"
#include "support/fault_server.h"
#include "support/file_bytes.h"
#ifndef _WIN32
#include "support/sync_fault.h"
#endif
#include "support/temp_dir.h"

namespace mv::fetch {
namespace {

namespace fs = std::filesystem;
using mv::testing::ReadBytes;
using mv::testing::WriteBytes;
using testsupport::Fault;
using testsupport::FaultServer;
using testsupport::ServedRequest;
using ::testing::HasSubstr;

constexpr int64_t kSize = 4 * 1024 * 1024 + 123;
constexpr int64_t kPiece = 256 * 1024;
const std::string kETag = "\"v1\"";

// "bytes=N-M" as [N, M+1); an open or absent range as [-1, -1).
ByteRange asked(const ServedRequest& r) {
  long long a = -1, b = -1;
  if (std::sscanf(r.range.c_str(), "bytes=%lld-%lld", &a, &b) != 2) return {-1, -1};
  return {a, b + 1};
}

bool fellBack(const std::vector<ServedRequest>& reqs) {
  return std::any_of(reqs.begin(), reqs.end(), [](const ServedRequest& r) { return r.range.empty(); });
}

class SegmentedDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    fs::create_directories(dir_ / "srv");
    std::mt19937 rng(11);
    payload_.resize(kSize);
    for (auto& c : payload_) c = static_cast<char>(rng());
    WriteBytes(dir_ / "srv" / "pkg.bin", payload_);
    WriteBytes(dir_ / "srv" / "again.bin", payload_);
    auto digests = pkghash::FileDigestsWithProgress((dir_ / "srv" / "pkg.bin").string(), true);
    ASSERT_TRUE(digests);
    md5_ = digests->md5;
    sha256_ = digests->sha256;
    dest_ = (dir_ / "cache" / "pkg-1.0.zip").string();
    server_ = std::make_unique<FaultServer>(dir_ / "srv");
    server_->SetETag(kETag);
    ASSERT_TRUE(server_->Start());
  }
  void TearDown() override { server_->Stop(); }

  // `file` names the package on the server; "again.bin" is the same file under the same ETag,
  // so that the requests of a second download are told apart from any late ones of the first.
  Result<void> download(const std::string& file = "pkg.bin") {
    return DownloadFile({.url = server_->URL(file), .dest = dest_, .expectedSize = kSize, .expectedMD5 = md5_,
                         .expectedSHA256 = sha256_, .componentID = "pkg"},
                        [this](const Progress& p) {
                          std::lock_guard lock(mu_);
                          reports_.push_back(p);
                          if (onReport_) onReport_(p);
                        },
                        ContinueWhileClear(paused_), options_);
  }
  std::vector<Progress> reports() {
    std::lock_guard lock(mu_);
    return reports_;
  }
  bool recordExists() const { return fs::exists(RangeRecordPath(dest_)); }

  mv::testing::TempDir tmp_;
  fs::path dir_;
  std::string payload_, md5_, sha256_, dest_;
  std::unique_ptr<FaultServer> server_;
  DownloadOptions options_{.retryDelayUnit = std::chrono::milliseconds(5),
                           .stallTimeout = std::chrono::seconds(5),
                           .segmentedFrom = 1 << 20,
                           .connections = 4,
                           .pieceSize = kPiece};
  std::atomic<bool> paused_{false};
  std::mutex mu_;
  std::vector<Progress> reports_;
  std::function<void(const Progress&)> onReport_;
};

TEST_F(SegmentedDownloadTest, FetchesEveryPieceOnceAndChecksTheWholeFile) {
  ASSERT_TRUE(download());
  EXPECT_EQ(ReadBytes(dest_), payload_);
  EXPECT_FALSE(recordExists());

  // The pieces tile the file exactly, each asked once, after the first answer told the
  // validator (then sent as If-Range).
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), static_cast<size_t>((kSize + kPiece - 1) / kPiece));
  RangeRecord covered(kSize, "");
  int64_t askedBytes = 0;
  for (const auto& r : reqs) {
    EXPECT_EQ(r.status, 206) << r.range;
    ByteRange a = asked(r);
    ASSERT_GE(a.start, 0) << r.range;
    covered.Add(a);
    askedBytes += a.Length();
  }
  EXPECT_TRUE(covered.Complete());
  EXPECT_EQ(askedBytes, kSize);

  // Progress counts every connection, never goes back and ends with the checked file.
  auto rs = reports();
  int64_t last = 0;
  for (const auto& p : rs) {
    if (p.status != JobStatus::Downloading) continue;
    EXPECT_GE(p.received, last);
    EXPECT_LE(p.received, kSize);
    EXPECT_EQ(p.total, kSize);
    last = p.received;
  }
  EXPECT_TRUE(std::any_of(rs.begin(), rs.end(), [](const Progress& p) { return p.status == JobStatus::Verifying; }));
  EXPECT_EQ(rs.back().status, JobStatus::Done);
  EXPECT_EQ(rs.back().received, kSize);
}

// The digests are taken of the whole file as it lies on the disk; a mismatch leaves nothing.
TEST_F(SegmentedDownloadTest, AWrongDigestRemovesTheFileAndItsRecord) {
  const std::string zeros(32, '0'), goodMD5 = md5_, goodSHA = sha256_;
  struct Case {
    const char* name;
    std::string md5, sha256, error;
  };
  for (const Case& c : {Case{"md5", zeros, "", "md5 mismatch: got " + goodMD5 + " want " + zeros},
                        Case{"SHA-256", goodMD5, std::string(64, 'a'), "SHA-256 mismatch: got " + goodSHA}}) {
    SCOPED_TRACE(c.name);
    md5_ = c.md5;
    sha256_ = c.sha256;
    auto r = download();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrorCode::Checksum));
    EXPECT_THAT(r.error().Message(), HasSubstr(c.error));
    EXPECT_FALSE(fs::exists(dest_));
    EXPECT_FALSE(recordExists());
  }
}

TEST_F(SegmentedDownloadTest, ServersThatCannotServeRangesOfOneFileGetOneStream) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    bool fallBack;
    std::string error;  // empty: the download succeeds with the right bytes
  };
  const Fault pass{.kind = Fault::Pass};
  const std::vector<Case> cases = {
      {"ranges ignored", {{.kind = Fault::IgnoreRange, .times = Fault::kEvery}}, true, ""},
      {"one 206, then 200s", {pass, {.kind = Fault::IgnoreRange, .times = Fault::kEvery}}, true, ""},
      {"file changed: If-Range fails", {pass, pass, {.kind = Fault::ChangeETag, .location = "\"v2\""}}, true, ""},
      {"file changed: 206 of another ETag", {pass, {.kind = Fault::ForeignETag, .location = "\"v9\""}}, true, ""},
      {"one connection reset while the others run", {pass, {.kind = Fault::ResetAfter, .bytes = 100000}}, false, ""},
      {"more than the range asked", {{.kind = Fault::LongRange, .times = Fault::kEvery}}, false, ""},
      {"a body past the catalogue size",
       {{.kind = Fault::Flood, .bytes = kSize + (1 << 20), .times = Fault::kEvery, .declared = -1}},
       true,
       "超出预期大小"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Stop();
    server_ = std::make_unique<FaultServer>(dir_ / "srv");
    server_->SetETag(kETag);
    ASSERT_TRUE(server_->Start());
    for (const auto& f : c.faults) server_->AddFault("pkg.bin", f);
    fs::remove(dest_);

    auto r = download();
    auto reqs = server_->Requests();
    EXPECT_EQ(fellBack(reqs), c.fallBack);
    EXPECT_FALSE(recordExists());
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Chain();
      EXPECT_EQ(ReadBytes(dest_), payload_);
    } else {
      ASSERT_FALSE(r);
      EXPECT_THAT(r.error().Chain(), HasSubstr(c.error));
      EXPECT_FALSE(fs::exists(dest_));
    }
    if (c.fallBack) {
      // One stream from the start: the last request asks for the whole file.
      EXPECT_EQ(reqs.back().range, "");
    } else {
      // Only the part of a piece that did not arrive is asked again.
      int64_t askedBytes = 0;
      for (const auto& q : reqs) askedBytes += asked(q).Length();
      EXPECT_LE(askedBytes, kSize + kPiece);
    }
  }
}

TEST_F(SegmentedDownloadTest, APauseKeepsTheRecordAndTheNextCallFetchesOnlyWhatIsMissing) {
  server_->SetRateLimit(512 << 10);  // per connection: the pause lands well before the end
  onReport_ = [this](const Progress& p) {
    if (p.status == JobStatus::Downloading && p.received >= kSize / 4) paused_ = true;
  };
  auto first = download();
  ASSERT_FALSE(first);
  EXPECT_TRUE(IsPausedError(first.error()));
  EXPECT_EQ(reports().back().status, JobStatus::Paused);
  ASSERT_TRUE(recordExists());
  auto rec = LoadRangeRecord(dest_);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->Validator(), kETag);
  EXPECT_GE(rec->DoneBytes(), kSize / 4);
  EXPECT_LT(rec->DoneBytes(), kSize);

  server_->SetRateLimit(0);
  onReport_ = nullptr;
  paused_ = false;
  ASSERT_TRUE(download("again.bin"));
  EXPECT_EQ(ReadBytes(dest_), payload_);
  EXPECT_FALSE(recordExists());
  int64_t askedBytes = 0;
  for (const auto& q : server_->Requests()) {
    if (q.path != "again.bin") continue;
    ByteRange a = asked(q);
    for (const auto& d : rec->Done()) EXPECT_TRUE(a.end <= d.start || a.start >= d.end) << q.range;
    askedBytes += a.Length();
  }
  EXPECT_EQ(askedBytes, kSize - rec->DoneBytes());
}

TEST_F(SegmentedDownloadTest, AKilledDownloadResumesWithOnlyThePiecesNotRecorded) {
  // Per connection: the child needs about 8 s for the file, so a quarter is on record for
  // seconds before it ends, even when this process is slow to look (under Wine, loaded).
  server_->SetRateLimit(128 << 10);
  mv::testing::ChildProcess child(MV_SEGMENTED_HELPER, {server_->URL("pkg.bin"), dest_, std::to_string(kSize), "4",
                                                        std::to_string(kPiece)});
  ASSERT_TRUE(child.Started()) << child.StartError();
  // The record is rewritten every 2 s: wait until it vouches for a quarter of the file.
  bool midway = false;
  for (int i = 0; i < 3000 && !midway; ++i) {
    auto rec = LoadRangeRecord(dest_);
    midway = rec && rec->DoneBytes() >= kSize / 4;
    if (!midway) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(child.Kill());
  const int status = child.Wait();
  ASSERT_TRUE(midway) << "the child never recorded a quarter of the file; it ended with " << status;

  auto rec = LoadRangeRecord(dest_);
  ASSERT_TRUE(rec);
  ASSERT_LT(rec->DoneBytes(), kSize);
  server_->SetRateLimit(0);
  // A request the child sent just before the kill may reach the server's log only now.
  ASSERT_TRUE(download("again.bin"));
  EXPECT_EQ(ReadBytes(dest_), payload_);
  EXPECT_FALSE(recordExists());
  int64_t askedBytes = 0;
  for (const auto& q : server_->Requests()) {
    if (q.path != "again.bin") continue;
    ByteRange a = asked(q);
    ASSERT_GE(a.start, 0) << "no fall-back to one stream";
    for (const auto& d : rec->Done()) EXPECT_TRUE(a.end <= d.start || a.start >= d.end) << q.range;
    askedBytes += a.Length();
  }
  EXPECT_EQ(askedBytes, kSize - rec->DoneBytes());
}

// A full-size file whose record says most of it is missing is a file with holes: with no
// digest to catch them, only the record keeps it from being taken as done.
TEST_F(SegmentedDownloadTest, AFileWithHolesIsNeverTakenForTheFinishedOne) {
  struct Case {
    const char* name;
    std::string validator;
    bool fallBack;
    int connections = 4;
  };
  for (const Case& c : {Case{"same file", kETag, false}, Case{"file changed since", "\"v0\"", true},
                        Case{"one connection only now", kETag, true, 1}}) {
    SCOPED_TRACE(c.name);
    options_.connections = c.connections;
    fs::create_directories(fs::path(dest_).parent_path());
    std::string holes = payload_;
    std::fill(holes.begin() + kPiece, holes.end() - kPiece, '\0');
    WriteBytes(dest_, holes);
    RangeRecord rec(kSize, c.validator);
    rec.Add({0, kPiece});
    rec.Add({kSize - kPiece, kSize});
    ASSERT_TRUE(SaveRangeRecord(dest_, rec));
    md5_.clear();
    sha256_.clear();
    const size_t before = server_->Requests().size();

    ASSERT_TRUE(download());
    EXPECT_EQ(ReadBytes(dest_), payload_);
    EXPECT_FALSE(recordExists());
    auto reqs = server_->Requests();
    std::vector<ServedRequest> mine(reqs.begin() + static_cast<std::ptrdiff_t>(before), reqs.end());
    EXPECT_EQ(fellBack(mine), c.fallBack);
    if (!c.fallBack) {
      for (const auto& r : mine) EXPECT_TRUE(asked(r).start >= kPiece && asked(r).end <= kSize - kPiece) << r.range;
    }
  }
}

#ifndef _WIN32
// The record vouches only for synced bytes: when the sync fails, what the disk holds is
// unknown, and neither the file nor its record may be resumed from.
TEST_F(SegmentedDownloadTest, AFailedSyncFailsTheDownloadAndLeavesNothingToResume) {
  server_->SetRateLimit(512 << 10);  // per connection: ~2 s, reports with bytes come long before the end
  onReport_ = [](const Progress& p) {
    if (p.status == JobStatus::Downloading && p.received > 0) testsupport::syncFault.store(EIO);
  };
  auto r = download();
  testsupport::syncFault.store(0);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), HasSubstr("下载的数据未能写入磁盘"));
  EXPECT_THAT(r.error().Message(), HasSubstr("输入/输出错误"));
  for (const auto& p : reports()) EXPECT_NE(p.status, JobStatus::Done);
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_FALSE(recordExists());
}
#endif

// A part left by one stream (no record) is a prefix: the pieces continue after it, and a
// server that turns out not to serve ranges lets one stream continue it too.
// A single stream's part is a prefix of the file its recorded validator names: kept when the
// server still serves that file, fetched again from the start when nothing names it.
TEST_F(SegmentedDownloadTest, APartFromOneStreamIsKeptOnlyWhenItsValidatorStillHolds) {
  struct Case {
    const char* name;
    bool ranges;
    std::string validator;  // recorded beside the part
    bool kept;
  } cases[] = {
      {"ranges served", true, kETag, true},
      {"ranges ignored", false, kETag, true},
      {"no validator recorded", true, "", false},
      {"another file's validator", true, "\"v0\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(fs::path(dest_).parent_path());
    WriteBytes(dest_, payload_.substr(0, kSize / 3));
    ASSERT_TRUE(SaveResumeValidator(dest_, c.validator));
    server_->ClearFaults();
    // Ignored by a 200 to the first piece; the single stream's open range is served after it.
    if (!c.ranges) server_->AddFault("pkg.bin", {.kind = Fault::IgnoreRange});
    const size_t before = server_->Requests().size();

    ASSERT_TRUE(download());
    EXPECT_EQ(ReadBytes(dest_), payload_);
    EXPECT_FALSE(recordExists());
    auto reqs = server_->Requests();
    if (!c.kept) {
      int64_t askedBytes = 0;
      for (size_t i = before; i < reqs.size(); ++i) askedBytes += asked(reqs[i]).start < 0 ? kSize : asked(reqs[i]).Length();
      EXPECT_GE(askedBytes, kSize) << "the part was taken for the file's head";
      continue;
    }
    for (size_t i = before; i < reqs.size(); ++i) {
      if (!c.ranges && i == before) continue;  // the refused first piece
      EXPECT_THAT(reqs[i].range, ::testing::StartsWith("bytes=")) << "never from the start";
      EXPECT_GE(asked(reqs[i]).start < 0 ? kSize : asked(reqs[i]).start, kSize / 3) << reqs[i].range;
    }
    if (!c.ranges) {
      EXPECT_EQ(reqs.back().range, "bytes=" + std::to_string(kSize / 3) + "-");
    }
  }
}

// A server that names no version of its file (no ETag, no Last-Modified) and a catalogue
// without a digest: nothing could tell pieces of two versions apart, so one stream fetches the
// file, and a file replaced between the first answer and the rest comes out whole.
TEST_F(SegmentedDownloadTest, WithoutValidatorOrDigestTwoVersionsAreNeverStitched) {
  std::string older = payload_;
  for (size_t i = 0; i < older.size(); i += 4096) older[i] = static_cast<char>(older[i] ^ 0x5a);
  WriteBytes(dir_ / "srv" / "older.bin", older);
  server_->Stop();
  server_ = std::make_unique<FaultServer>(dir_ / "srv");
  server_->SetLastModified(false);
  ASSERT_TRUE(server_->Start());
  // The first answer comes from the older file; every later one from the new.
  server_->AddFault("pkg.bin", {.kind = Fault::OtherFile, .location = "older.bin"});

  auto r = DownloadFile({.url = server_->URL("pkg.bin"), .dest = dest_, .expectedSize = kSize, .componentID = "pkg"},
                        {}, {}, options_);
  ASSERT_TRUE(r) << r.error().Chain();
  EXPECT_EQ(ReadBytes(dest_) == payload_ ? "new" : ReadBytes(dest_) == older ? "older" : "a mix", std::string("new"));
  EXPECT_EQ(server_->Requests().back().range, "") << "one stream from the start";
  EXPECT_FALSE(recordExists());
}

}  // namespace
}  // namespace mv::fetch
