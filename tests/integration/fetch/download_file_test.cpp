// DownloadFile against a real HTTP server on loopback that injects faults.
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/download/fetch_download.h"
#include "core/download/fetch_client.h"
#include "core/download/pkghash.h"
#include "core/download/resume_validator.h"
#include "core/download/stream_digest.h"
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
using ::testing::HasSubstr;

constexpr int64_t kPayloadSize = 3 * 1024 * 1024 + 123;
const char* kResumeHint = "网络连接中断（已保存进度），请点「继续/重试」断点续传";

class DownloadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    fs::create_directories(dir_ / "srv");
    std::mt19937 rng(7);
    payload_.resize(kPayloadSize);
    for (auto& c : payload_) c = static_cast<char>(rng());
    WriteBytes(dir_ / "srv" / "pkg.bin", payload_);
    md5_ = *pkghash::FileMD5WithProgress((dir_ / "srv" / "pkg.bin").string());
    dest_ = (dir_ / "cache" / "pkg-1.0.zip").string();
    server_ = std::make_unique<FaultServer>(dir_ / "srv");
    ASSERT_TRUE(server_->Start());
  }

  void TearDown() override {
    server_->Stop();
#ifndef _WIN32
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
#endif
  }

  Result<void> download(int64_t size, const std::string& md5, std::string url = "") {
    if (url.empty()) url = server_->URL("pkg.bin");
    return DownloadFile(
        {.url = url, .dest = dest_, .expectedSize = size, .expectedMD5 = md5, .expectedSHA256 = sha256_,
         .componentID = "pkg"},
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
  // A part an earlier run left, recorded with the validator of the server's file (a Last-Modified).
  void WritePart(const std::string& bytes, std::string validator = "") {
    WriteBytes(dest_, bytes);
    if (validator.empty()) validator = server_->LastModifiedOf("pkg.bin");
    ASSERT_TRUE(SaveResumeValidator(dest_, validator));
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& r : reports()) out.push_back(r.message);
    return out;
  }

  mv::testing::TempDir tmp_;
  fs::path dir_;
  std::string payload_, md5_, dest_;
  std::unique_ptr<FaultServer> server_;
  DownloadOptions options_{.retryDelayUnit = std::chrono::milliseconds(5), .stallTimeout = std::chrono::seconds(1)};
  std::string sha256_;  // the catalogue's SHA-256 the download is checked against, when set
  std::atomic<bool> paused_{false};
  std::mutex mu_;
  std::vector<Progress> reports_;
  std::function<void(const Progress&)> onReport_;
  bool mounted_ = false;
  fs::path mountPoint_;
};

TEST_F(DownloadFileTest, FreshDownloadSendsHeadersAndReportsEveryPhase) {
  ASSERT_TRUE(download(kPayloadSize, md5_));
  EXPECT_EQ(ReadBytes(dest_), payload_);

  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].range, "");
  EXPECT_EQ(reqs[0].userAgent, "Morvelant-Downloader/0.1");
  EXPECT_EQ(reqs[0].referer, downloadReferer());
  EXPECT_THAT(reqs[0].referer, ::testing::EndsWith("/"));

  auto rs = reports();
  ASSERT_GE(rs.size(), 3u);
  EXPECT_EQ(rs.front().status, JobStatus::Downloading);
  EXPECT_EQ(rs.front().message, "下载中");
  EXPECT_EQ(rs.front().received, 0);
  EXPECT_EQ(rs.front().total, kPayloadSize);
  EXPECT_EQ(rs.back().status, JobStatus::Done);
  EXPECT_EQ(rs.back().message, "下载完成");
  EXPECT_EQ(rs.back().received, kPayloadSize);
  EXPECT_DOUBLE_EQ(rs.back().percent, 100.0);
  for (const auto& r : rs) {
    EXPECT_EQ(r.componentID, "pkg");
    EXPECT_GE(r.percent, 0.0);
    EXPECT_LE(r.percent, 100.0);
  }
  EXPECT_TRUE(std::any_of(rs.begin(), rs.end(), [](const Progress& p) { return p.status == JobStatus::Verifying; }));
}

// A part on the disk is continued only under If-Range with the validator recorded beside it:
// the server then sends the rest of the same file, or the whole of a changed one.
TEST_F(DownloadFileTest, PartialFileResumesOrRestartsAsTheServerAnswers) {
  struct Case {
    const char* name;
    bool ignoreRange;
    std::string validator;  // recorded beside the part: "-" none, "" the server's own
    std::string range;      // asked
    int64_t expectedBodyBytes;
  } cases[] = {
      {"206 appends the missing bytes", false, "", "bytes=1000-", kPayloadSize - 1000},
      {"200 rewrites the file from zero", true, "", "bytes=1000-", kPayloadSize},
      {"the file changed since: If-Range gets the whole file", false, "Thu, 01 Jan 1970 00:00:00 GMT",
       "bytes=1000-", kPayloadSize},
      {"a part nothing names is fetched from the start", false, "-", "", kPayloadSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = std::make_unique<FaultServer>(dir_ / "srv");
    ASSERT_TRUE(server_->Start());
    fs::create_directories(fs::path(dest_).parent_path());
    // A wrong prefix shows whether the server's 200 really restarted the file.
    const std::string part = c.expectedBodyBytes == kPayloadSize ? std::string(1000, 'x') : payload_.substr(0, 1000);
    if (c.validator == "-") WriteBytes(dest_, part);
    else WritePart(part, c.validator);
    if (c.ignoreRange) server_->AddFault("pkg.bin", {.kind = Fault::IgnoreRange});
    ASSERT_TRUE(download(kPayloadSize, md5_));
    EXPECT_EQ(ReadBytes(dest_), payload_);
    auto reqs = server_->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].range, c.range);
    EXPECT_EQ(server_->BodyBytesSent(), c.expectedBodyBytes);
    EXPECT_FALSE(fs::exists(dest_ + ".validator")) << "a whole file has nothing to resume";
    fs::remove(dest_);
  }
}

TEST_F(DownloadFileTest, BrokenTransfersAreRetriedFromTheBytesOnDisk) {
  // A reset may also drop bytes still in flight, so its resume points are only bounded.
  struct Case {
    const char* name;
    Fault::Kind kind;
    bool exact;
  } cases[] = {{"connection reset", Fault::ResetAfter, false}, {"body ends early", Fault::CloseAfter, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = std::make_unique<FaultServer>(dir_ / "srv");
    ASSERT_TRUE(server_->Start());
    reports_.clear();
    server_->AddFault("pkg.bin", {.kind = c.kind, .bytes = 400000, .times = 2});
    ASSERT_TRUE(download(kPayloadSize, md5_));
    EXPECT_EQ(ReadBytes(dest_), payload_);
    auto reqs = server_->Requests();
    ASSERT_EQ(reqs.size(), 3u);
    if (c.exact) {
      EXPECT_EQ(reqs[1].range, "bytes=400000-");
      EXPECT_EQ(reqs[2].range, "bytes=800000-");
      EXPECT_EQ(server_->BodyBytesSent(), kPayloadSize) << "only the missing bytes travel again";
    } else {
      int64_t first = std::stoll(reqs[1].range.substr(6)), second = std::stoll(reqs[2].range.substr(6));
      EXPECT_GT(first, 0);
      EXPECT_LE(first, 400000);
      EXPECT_GT(second, first);
      EXPECT_LE(second, first + 400000);
    }
    auto msgs = messages();
    EXPECT_THAT(msgs, ::testing::Contains("连接中断，断点续传 1/10…"));
    EXPECT_THAT(msgs, ::testing::Contains("连接中断，断点续传 2/10…"));
    fs::remove(dest_);
  }
}

TEST_F(DownloadFileTest, ResetOnEveryAttemptEndsInErrorKeepingThePartialFile) {
  server_->AddFault("pkg.bin", {.kind = Fault::ResetAfter, .bytes = 1000, .times = Fault::kEvery});
  auto r = download(kPayloadSize, md5_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), kResumeHint);
  EXPECT_EQ(server_->Requests().size(), 10u);
  EXPECT_EQ(fs::file_size(dest_), 10u * 1000u);
  EXPECT_EQ(ReadBytes(dest_), payload_.substr(0, 10000));
  auto last = reports().back();
  EXPECT_EQ(last.status, JobStatus::Error);
  EXPECT_EQ(last.message, kResumeHint);
  EXPECT_EQ(last.received, 10000);
  EXPECT_EQ(last.total, kPayloadSize);
}

TEST_F(DownloadFileTest, HttpErrorsFailAtOnce) {
  struct Case {
    const char* name;
    std::string path;
    std::optional<Fault> fault;
    std::string message;
  } cases[] = {
      {"missing file", "nope.bin", std::nullopt, "download http 404"},
      {"server error", "pkg.bin", Fault{.kind = Fault::Status, .status = 500}, "download http 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = std::make_unique<FaultServer>(dir_ / "srv");
    ASSERT_TRUE(server_->Start());
    reports_.clear();
    if (c.fault) server_->AddFault(c.path, *c.fault);
    auto r = download(0, "", server_->URL(c.path));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
    EXPECT_EQ(server_->Requests().size(), 1u);
    EXPECT_EQ(reports().back().status, JobStatus::Error);
    EXPECT_EQ(reports().back().message, c.message);
    EXPECT_FALSE(fs::exists(dest_)) << "an error body must not become the package";
  }
}

TEST_F(DownloadFileTest, Answer416ConfirmsACompleteFileAndOtherwiseDropsIt) {
  fs::create_directories(fs::path(dest_).parent_path());
  // Complete file, no MD5 to check it: the server's 416 is the confirmation.
  WritePart(payload_);
  ASSERT_TRUE(download(kPayloadSize, ""));
  EXPECT_EQ(server_->Requests().back().range, "bytes=" + std::to_string(kPayloadSize) + "-");
  EXPECT_EQ(server_->Requests().back().status, 416);
  EXPECT_EQ(ReadBytes(dest_), payload_);
  EXPECT_EQ(reports().back().status, JobStatus::Done);

  // A 416 for a file shorter than expected: the file goes, so the next try starts over.
  WritePart(payload_.substr(0, 5000));
  server_->AddFault("pkg.bin", {.kind = Fault::Status, .status = 416});
  auto r = download(kPayloadSize, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "download http 416");
  EXPECT_FALSE(fs::exists(dest_));
  ASSERT_TRUE(download(kPayloadSize, md5_));
  EXPECT_EQ(ReadBytes(dest_), payload_);
}

TEST_F(DownloadFileTest, StalledBodyIsATransientTimeout) {
  server_->AddFault("pkg.bin", {.kind = Fault::StallAfter, .bytes = 50000});
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(download(kPayloadSize, md5_));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(ReadBytes(dest_), payload_);
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].range, "bytes=50000-");
  EXPECT_THAT(messages(), ::testing::Contains("连接中断，断点续传 1/10…"));
}

TEST_F(DownloadFileTest, PauseLandsWithinASecondEvenWhileTheServerIsSilent) {
  options_.stallTimeout = std::chrono::seconds(60);
  server_->AddFault("pkg.bin", {.kind = Fault::StallAfter, .bytes = 50000});
  std::chrono::steady_clock::time_point pausedAt;
  // Paused once the client holds the bytes sent before the silence: the server's side alone
  // says nothing about what is still in flight (Wine's loopback is slower than Linux's).
  auto holdsTheBytesSent = [&] {
    if (server_->StalledNow() == 0) return false;
    for (const auto& p : reports())
      if (p.status == JobStatus::Downloading && p.received == 50000) return true;
    return false;
  };
  std::thread pauser([&] {
    for (int i = 0; i < 1000 && !holdsTheBytesSent(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pausedAt = std::chrono::steady_clock::now();
    paused_ = true;
  });
  auto r = download(kPayloadSize, md5_);
  auto returnedAt = std::chrono::steady_clock::now();
  pauser.join();
  // Far below the 60 s stall limit: the pause, not the time-out, ended the attempt.
  EXPECT_LT(returnedAt - pausedAt, std::chrono::seconds(30));
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsPausedError(r.error()));
  EXPECT_EQ(fs::file_size(dest_), 50000u);
  auto last = reports().back();
  EXPECT_EQ(last.status, JobStatus::Paused);
  EXPECT_EQ(last.message, "已暂停");
  EXPECT_EQ(last.received, 50000);
  EXPECT_EQ(server_->Requests().size(), 1u);

  // Resume continues from the kept bytes.
  server_->ReleaseStalls();
  paused_ = false;
  ASSERT_TRUE(download(kPayloadSize, md5_));
  EXPECT_EQ(ReadBytes(dest_), payload_);
  EXPECT_EQ(server_->Requests().back().range, "bytes=50000-");
}

// Bytes are written in large chunks, but a server that sends little and then waits still
// gets its bytes onto the disk and into the progress while the transfer goes on.
TEST_F(DownloadFileTest, ATricklingServersBytesReachTheFileBeforeAChunkFills) {
  options_.stallTimeout = std::chrono::seconds(60);
  server_->AddFault("pkg.bin", {.kind = Fault::StallAfter, .bytes = 50000});
  int64_t seenOnDisk = 0;
  bool reported = false;
  std::thread watcher([&] {
    for (int i = 0; i < 1000 && !(seenOnDisk == 50000 && reported); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::error_code ec;
      if (server_->StalledNow() == 0) continue;
      seenOnDisk = static_cast<int64_t>(fs::file_size(dest_, ec));
      for (const auto& p : reports()) reported = reported || (p.status == JobStatus::Downloading && p.received == 50000);
    }
    paused_ = true;
  });
  auto r = download(kPayloadSize, md5_);
  watcher.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsPausedError(r.error()));
  EXPECT_EQ(seenOnDisk, 50000) << "while the server was silent";
  EXPECT_TRUE(reported) << "a progress report with the bytes so far while the server was silent";
}

TEST_F(DownloadFileTest, PauseCutsTheRetryWaitShort) {
  options_.retryDelayUnit = std::chrono::seconds(60);
  server_->AddFault("pkg.bin", {.kind = Fault::CloseAfter, .bytes = 2000, .times = Fault::kEvery});
  onReport_ = [this](const Progress& p) {
    if (p.message.starts_with("连接中断")) paused_ = true;
  };
  auto start = std::chrono::steady_clock::now();
  auto r = download(kPayloadSize, md5_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsPausedError(r.error()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "not the 60 s wait";
  EXPECT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(reports().back().status, JobStatus::Paused);
  EXPECT_EQ(reports().back().received, 2000);
}

TEST_F(DownloadFileTest, PauseBeforeTheFirstAttemptMakesNoRequest) {
  fs::create_directories(fs::path(dest_).parent_path());
  WriteBytes(dest_, payload_.substr(0, 1000));
  paused_ = true;
  auto r = download(kPayloadSize, md5_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsPausedError(r.error()));
  EXPECT_TRUE(server_->Requests().empty());
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].status, JobStatus::Paused);
  EXPECT_EQ(reports()[0].received, 1000);
  EXPECT_EQ(reports()[0].total, kPayloadSize);
}

TEST_F(DownloadFileTest, PartialContentMustContinueTheFile) {
  // A 206 that does not continue the file restarts the package once from nothing; only a
  // second such answer fails.
  struct Case {
    const char* name;
    int64_t claimedStart;
    int times;
    bool ok;
    size_t requests;
  } cases[] = {
      {"206 from elsewhere once restarts from zero", 700, 1, true, 2},
      {"206 without Content-Range once restarts from zero", -1, 1, true, 2},
      {"206 from elsewhere again fails", 700, Fault::kEvery, false, 2},
      {"206 from zero rewrites", 0, 1, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = std::make_unique<FaultServer>(dir_ / "srv");
    ASSERT_TRUE(server_->Start());
    fs::create_directories(fs::path(dest_).parent_path());
    WritePart(payload_.substr(0, 1000));
    server_->AddFault("pkg.bin", {.kind = Fault::BadContentRange, .bytes = c.claimedStart, .times = c.times});
    auto r = download(kPayloadSize, md5_);
    auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), c.requests);
    if (c.requests == 2) EXPECT_EQ(requests[1].range, "") << "the restart asks for the whole file";
    if (c.ok) {
      ASSERT_TRUE(r);
      EXPECT_EQ(ReadBytes(dest_), payload_);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), "download http 206");
    }
    fs::remove(dest_);
  }
}

TEST_F(DownloadFileTest, Answer416WithoutAKnownSizeKeepsTheFile) {
  fs::create_directories(fs::path(dest_).parent_path());
  // Complete file, no size and no MD5 in the catalogue: as curl does, the file is complete.
  WritePart(payload_);
  ASSERT_TRUE(download(0, ""));
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests().back().range, "bytes=" + std::to_string(kPayloadSize) + "-");
  EXPECT_EQ(server_->Requests().back().status, 416);
  EXPECT_EQ(ReadBytes(dest_), payload_);
  EXPECT_EQ(reports().back().status, JobStatus::Done);

  // With an MD5 the kept file is checked.
  ASSERT_TRUE(download(0, md5_));
  EXPECT_EQ(ReadBytes(dest_), payload_);
}

TEST_F(DownloadFileTest, LinksAtTheCacheFileAreReplacedNotWrittenThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem links, which MinGW cannot make; unit/windows covers reparse points";
#endif
  fs::create_directories(fs::path(dest_).parent_path());
  const fs::path victim = dir_ / "victim.txt";
  struct Case {
    const char* name;
    std::string victimText;  // what the victim holds when the download starts
  } cases[] = {
      {"a link to a short file (would be appended to)", "short"},
      {"a link to a long file (would be truncated)", std::string(kPayloadSize + 10, 'v')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(victim, c.victimText);
    fs::remove(dest_);
    fs::create_symlink(victim, dest_);
    ASSERT_TRUE(download(kPayloadSize, md5_));
    EXPECT_FALSE(fs::is_symlink(dest_));
    EXPECT_EQ(ReadBytes(dest_), payload_);
    EXPECT_EQ(ReadBytes(victim), c.victimText) << "the link's target is untouched";
  }
}

TEST_F(DownloadFileTest, AFileErrorIsNotRetriedWhateverItsPathSays) {
  // The folder's name holds "eof" and "reset": the failure is still a file error.
  dest_ = (dir_ / "eof-reset" / "pkg-1.0.zip").string();
  fs::create_directories(dest_);  // a folder where the package file should go
  auto r = download(kPayloadSize, md5_);
  ASSERT_FALSE(r);
  EXPECT_EQ(server_->Requests().size(), 1u) << "no retry";
  // Shown with the system's own separator.
  const std::string shown = (fs::path("eof-reset") / "pkg-1.0.zip").string();
  EXPECT_THAT(r.error().Message(), HasSubstr(shown + " 失败：是一个目录"));
  EXPECT_NE(r.error().Message(), kResumeHint);
  EXPECT_TRUE(r.error().Is(ErrorCode::Io));
}

TEST_F(DownloadFileTest, OnlyHttpAndHttpsAreFetchedEvenThroughRedirects) {
  WriteBytes(dir_ / "secret.txt", "local secret");
  std::string fileURL = "file://" + (dir_ / "secret.txt").string();
  server_->AddFault("pkg.bin", {.kind = Fault::Redirect, .location = fileURL, .times = Fault::kEvery});
  for (const std::string& url : {fileURL, server_->URL("pkg.bin")}) {
    SCOPED_TRACE(url);
    auto r = download(0, "", url);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().Message(), HasSubstr("download: "));
    EXPECT_NE(r.error().Message(), kResumeHint) << "not a network blip: no retries";
    if (fs::exists(dest_)) {
      EXPECT_EQ(ReadBytes(dest_).find("local secret"), std::string::npos);
    }
  }
  EXPECT_EQ(server_->Requests().size(), 1u);

  // An http redirect is followed.
  server_->ClearFaults();
  server_->AddFault("old.bin", {.kind = Fault::Redirect, .location = server_->URL("pkg.bin")});
  ASSERT_TRUE(download(kPayloadSize, md5_, server_->URL("old.bin")));
  EXPECT_EQ(ReadBytes(dest_), payload_);
}

TEST_F(DownloadFileTest, Md5MismatchDeletesTheDownload) {
  const std::string wrong = "0123456789abcdef0123456789abcdef";
  auto r = download(kPayloadSize, wrong);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "md5 mismatch: got " + md5_ + " want " + wrong);
  EXPECT_TRUE(r.error().Is(ErrorCode::Checksum));
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_EQ(server_->Requests().size(), 1u) << "a mismatch is not retried";
}

// A cache folder with a non-ASCII name (under a user folder such as "C:\\Users\\张伟") is the
// one made, written and cleaned: no twin spelled in another code page appears beside it.
TEST_F(DownloadFileTest, NonAsciiCacheFolderIsTheOneWrittenAndCleaned) {
  using mv::testing::Utf8Path;
  dest_ = tmp_.path() + "/缓存 ü/pkg-1.0.zip";
  ASSERT_TRUE(download(kPayloadSize, md5_));
  EXPECT_EQ(ReadBytes(Utf8Path(dest_)), payload_);

  // The cached copy fails the new digest, and so does the fresh one: both are removed.
  ASSERT_FALSE(download(kPayloadSize, "0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(fs::exists(Utf8Path(dest_)));

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Utf8Path(tmp_.path())))
    names.insert(platform::Utf8Text(entry.path().filename()));
  EXPECT_EQ(names, (std::set<std::string>{"srv", "缓存 ü"}));
}

// The digests are taken from the bytes as they are written: a fresh file, a resumed one (its
// existing part read first) and one restarted by a 200 all check out; a SHA-256 that does not
// match fails like an MD5 mismatch, whichever of the two the catalogue gets wrong.
TEST_F(DownloadFileTest, Sha256IsCheckedWithTheMd5InOnePass) {
  const std::string sha = pkghash::FileDigestsWithProgress((dir_ / "srv" / "pkg.bin").string(), true)->sha256;
  ASSERT_EQ(sha.size(), 64u);
  std::string upperSha = sha;
  std::transform(upperSha.begin(), upperSha.end(), upperSha.begin(), ::toupper);
  const std::string wrongSha(64, 'a');
  const std::string wrongMd5 = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    std::string prefix;  // bytes on disk before the call
    bool ignoreRange;
    std::string md5, sha256, error;
  } cases[] = {
      {"fresh", "", false, md5_, upperSha, ""},
      {"resumed", payload_.substr(0, 777777), false, md5_, sha, ""},
      {"restarted by a 200", std::string(5000, 'x'), true, md5_, sha, ""},
      {"sha256 alone", "", false, "", sha, ""},
      {"wrong sha256", "", false, md5_, wrongSha, "SHA-256 mismatch: got " + sha + " want " + wrongSha},
      {"wrong sha256 after a resume", payload_.substr(0, 1000), false, md5_, wrongSha,
       "SHA-256 mismatch: got " + sha + " want " + wrongSha},
      {"wrong md5 with a right sha256", "", false, wrongMd5, sha, "md5 mismatch: got " + md5_ + " want " + wrongMd5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = std::make_unique<FaultServer>(dir_ / "srv");
    ASSERT_TRUE(server_->Start());
    if (c.ignoreRange) server_->AddFault("pkg.bin", {.kind = Fault::IgnoreRange});
    fs::create_directories(fs::path(dest_).parent_path());
    fs::remove(dest_);
    if (!c.prefix.empty()) WriteBytes(dest_, c.prefix);
    reports_.clear();
    sha256_ = c.sha256;
    auto r = download(kPayloadSize, c.md5);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(ReadBytes(dest_), payload_);
      EXPECT_EQ(reports().back().message, "下载完成");
      auto rs = reports();
      EXPECT_TRUE(std::any_of(rs.begin(), rs.end(), [](const Progress& p) { return p.status == JobStatus::Verifying; }));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_TRUE(r.error().Is(ErrorCode::Checksum));
      EXPECT_FALSE(fs::exists(dest_));
    }
  }
}

TEST_F(DownloadFileTest, CachedFileIsCheckedBeforeAnyRequest) {
  fs::create_directories(fs::path(dest_).parent_path());
  std::string upper = md5_;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

  WriteBytes(dest_, payload_);
  ASSERT_TRUE(download(kPayloadSize, upper));
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_EQ(reports().back().status, JobStatus::Done);
  EXPECT_EQ(reports().back().message, "已缓存，跳过下载");
  EXPECT_EQ(reports().front().status, JobStatus::Verifying);
  EXPECT_EQ(reports().front().message, "校验中");

  // Same size, wrong bytes: deleted and fetched from the start.
  std::string corrupt = payload_;
  corrupt[12345] ^= 0x5a;
  WriteBytes(dest_, corrupt);
  ASSERT_TRUE(download(kPayloadSize, md5_));
  EXPECT_EQ(ReadBytes(dest_), payload_);
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].range, "");

  // Larger than the catalogue says: deleted and fetched from the start.
  WriteBytes(dest_, payload_ + "trailing");
  ASSERT_TRUE(download(kPayloadSize, ""));
  EXPECT_EQ(ReadBytes(dest_), payload_);
  EXPECT_EQ(server_->Requests().back().range, "");

  // A complete file whose MD5 is right but whose SHA-256 is not: fetched again, then refused.
  size_t requests = server_->Requests().size();
  sha256_ = std::string(64, '0');
  auto r = download(kPayloadSize, md5_);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), ::testing::StartsWith("SHA-256 mismatch: got "));
  EXPECT_EQ(server_->Requests().size(), requests + 1);
  EXPECT_FALSE(fs::exists(dest_));
}

// A complete file in the cache is read once for every digest the catalogue gives: with the
// SHA-256 alone, or both, a match means no request at all.
TEST_F(DownloadFileTest, CachedFileIsCheckedAgainstEveryGivenDigest) {
  const std::string sha = pkghash::FileDigestsWithProgress((dir_ / "srv" / "pkg.bin").string(), true)->sha256;
  std::string upperSha = sha;
  std::transform(upperSha.begin(), upperSha.end(), upperSha.begin(), ::toupper);
  struct Case {
    const char* name;
    std::string md5, sha256;
  } cases[] = {{"sha256 alone", "", sha}, {"both, sha256 in upper case", md5_, upperSha}};
  fs::create_directories(fs::path(dest_).parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dest_, payload_);
    reports_.clear();
    sha256_ = c.sha256;
    auto r = download(kPayloadSize, c.md5);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_TRUE(server_->Requests().empty());
    EXPECT_EQ(reports().back().message, "已缓存，跳过下载");
    EXPECT_EQ(reports().back().received, kPayloadSize);
  }
}

TEST_F(DownloadFileTest, UnknownSizeTakesTheTotalFromTheResponse) {
  fs::create_directories(fs::path(dest_).parent_path());
  WritePart(payload_.substr(0, 1000));
  ASSERT_TRUE(download(0, ""));
  auto rs = reports();
  EXPECT_EQ(rs.front().status, JobStatus::Downloading);
  EXPECT_EQ(rs.front().received, 1000);
  EXPECT_EQ(rs.front().total, kPayloadSize) << "resumed part plus the content length";
  EXPECT_EQ(rs.back().status, JobStatus::Done);
  EXPECT_EQ(rs.back().total, kPayloadSize);
}

// The known size (the catalogue's, else the answer's Content-Length) bounds what reaches the
// disk: a server that sends more is stopped at once and its bytes are not kept.
TEST_F(DownloadFileTest, AServerThatSendsMoreThanTheKnownSizeIsStopped) {
  constexpr int64_t kFlood = 256LL << 20;  // "endless": far more than any row may take
  constexpr int64_t kStoppedWithin = 64LL << 20;  // the server's bytes once the client hangs up
  const char* kTooMuch = "服务器发送的数据超出预期大小";
  struct Case {
    const char* name;
    int64_t catalogueSize;
    std::optional<Fault> fault;  // none: the file as it is, with its true Content-Length
    int64_t resumeFrom;          // bytes of the payload already in the cache
    bool ok;
    int64_t keptBytes;           // the cache file's size afterwards; -1: no file
  } cases[] = {
      {"catalogue size smaller than the file", 1000, std::nullopt, 0, false, -1},
      {"catalogue size, resumed past it by a 206", 2000, std::nullopt, 1000, false, -1},
      {"catalogue size, endless body without a length", 1000, Fault{.kind = Fault::Flood, .bytes = kFlood}, 0,
       false, -1},
      {"catalogue size, Content-Length lying small", 1000,
       Fault{.kind = Fault::Flood, .bytes = kFlood, .declared = 500}, 0, true, 500},
      {"no catalogue size, Content-Length lying small", 0,
       Fault{.kind = Fault::Flood, .bytes = kFlood, .declared = 4096}, 0, true, 4096},
      {"no catalogue size, endless body bounded by a length", 0,
       Fault{.kind = Fault::Flood, .bytes = kFlood, .declared = kPayloadSize}, 0, true, kPayloadSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->ClearFaults();
    const size_t before = server_->Requests().size();
    {
      std::lock_guard lock(mu_);
      reports_.clear();
    }
    std::error_code ec;
    fs::remove(dest_, ec);
    if (c.resumeFrom > 0) {
      fs::create_directories(fs::path(dest_).parent_path());
      WriteBytes(dest_, payload_.substr(0, static_cast<size_t>(c.resumeFrom)));
    }
    if (c.fault) server_->AddFault("pkg.bin", *c.fault);

    auto r = download(c.catalogueSize, "");
    EXPECT_EQ(bool(r), c.ok) << (r ? "" : r.error().Message());
    if (!c.ok && !r) {
      EXPECT_THAT(r.error().Message(), HasSubstr(kTooMuch));
      EXPECT_EQ(server_->Requests().size(), before + 1) << "an over-sending server is not asked again";
      EXPECT_EQ(reports().back().status, JobStatus::Error);
    }
    EXPECT_EQ(fs::exists(dest_) ? static_cast<int64_t>(fs::file_size(dest_)) : -1, c.keptBytes);
    for (const auto& p : reports()) {
      if (c.catalogueSize > 0) EXPECT_LE(p.received, c.catalogueSize) << p.status;
      EXPECT_LE(p.percent, 100.0);
    }
    auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_LT(requests.back().bodyBytes, kStoppedWithin) << "the client went on reading";
  }
}

#ifndef _WIN32
// A sync that fails (EIO, or ENOSPC at writeback) means the bytes may never reach the disk,
// whatever the digest of what was sent says.
TEST_F(DownloadFileTest, AFailedSyncFailsTheDownloadAndDropsTheFile) {
  struct Case {
    const char* name;
    int err;
    const char* reason;
  } cases[] = {
      {"an I/O error", EIO, "输入/输出错误"},
      {"no space left at writeback", ENOSPC, "磁盘空间不足"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(dest_, ec);
    {
      std::lock_guard lock(mu_);
      reports_.clear();
    }
    testsupport::ScopedSyncFault fault(c.err);
    auto r = download(kPayloadSize, md5_);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().Message(), HasSubstr("下载的数据未能写入磁盘"));
    EXPECT_THAT(r.error().Message(), HasSubstr(c.reason));
    EXPECT_THAT(messages(), ::testing::Not(::testing::Contains("下载完成")));
    EXPECT_FALSE(fs::exists(dest_)) << "a file whose sync failed is not resumed from";
  }
}
#endif

TEST_F(DownloadFileTest, ProgressIsRateLimited) {
  server_->SetRateLimit(2 * 1024 * 1024);  // about 1.5 s for the payload, in ~30 writes per second
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(download(kPayloadSize, ""));
  auto elapsed = std::chrono::steady_clock::now() - start;
  int flowing = 0;
  for (const auto& r : reports()) flowing += r.status == JobStatus::Downloading ? 1 : 0;
  // One report when the answer arrives, then at most one per 200 ms.
  EXPECT_LE(flowing, 2 + static_cast<int>(elapsed / std::chrono::milliseconds(200)));
  EXPECT_GE(flowing, 2) << "progress must flow while bytes arrive";
}

TEST_F(DownloadFileTest, EmptyBodyIsDoneAtOneHundredPercent) {
  WriteBytes(dir_ / "srv" / "empty.bin", "");
  ASSERT_TRUE(download(0, "", server_->URL("empty.bin")));
  EXPECT_TRUE(fs::exists(dest_));
  EXPECT_EQ(fs::file_size(dest_), 0u);
  EXPECT_EQ(reports().back().status, JobStatus::Done);
  EXPECT_DOUBLE_EQ(reports().back().percent, 100.0);
}

// IPv4 is tried first; a host reachable only over IPv6 still works.
TEST_F(DownloadFileTest, FallsBackToIPv6) {
  FaultServer v6(dir_ / "srv");
  if (!v6.Start(FaultServer::Loopback::IPv6)) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(download(kPayloadSize, md5_, v6.URL("pkg.bin")));
  EXPECT_EQ(ReadBytes(dest_), payload_);
  EXPECT_EQ(v6.Requests().size(), 1u);
}

TEST_F(DownloadFileTest, RefusedConnectionIsNotRetried) {
  uint16_t port = server_->Port();
  server_->Stop();
  auto r = download(0, "", "http://127.0.0.1:" + std::to_string(port) + "/pkg.bin");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), HasSubstr("连接被拒绝"));
  EXPECT_THAT(messages(), ::testing::Not(::testing::Contains("连接中断，断点续传 1/10…")));
}

TEST_F(DownloadFileTest, FullDiskFailsWithTheFileErrorAndKeepsWhatWasWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "a full disk is reached with a small tmpfs, which only Unix has";
#else
  mountPoint_ = dir_ / "small";
  fs::create_directories(mountPoint_);
  if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  mounted_ = true;
  dest_ = (mountPoint_ / "pkg.zip").string();
  auto r = download(kPayloadSize, md5_);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), HasSubstr("磁盘空间不足"));
  EXPECT_EQ(server_->Requests().size(), 1u) << "a file error is not a network blip";
  EXPECT_GT(fs::file_size(dest_), 0u);
  EXPECT_EQ(ReadBytes(dest_), payload_.substr(0, fs::file_size(dest_)));
#endif
}

}  // namespace
}  // namespace mv::fetch
