/*
 * Checks that each JobStatus and its word convert into each other through JobStatusText and
 * ParseJobStatus, and that the JSON forms of JobState and InstalledApp carry the same word. The
 * expected words are spelled out in kWords, apart from the table under test, so a changed word
 * fails here.
 */
#include "core/download/job_status.h"

#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/download/job_state.h"
#include "core/products/installed_app.h"

namespace mv {
namespace {

// The words are the page's and the command line's: each must stay byte for byte.
constexpr std::pair<JobStatus, const char*> kWords[] = {
    {JobStatus::Pending, "pending"},       {JobStatus::Downloading, "downloading"},
    {JobStatus::Verifying, "verifying"},   {JobStatus::Done, "done"},
    {JobStatus::Paused, "paused"},         {JobStatus::Error, "error"},
    {JobStatus::Skipped, "skipped"},       {JobStatus::Installing, "installing"},
    {JobStatus::Installed, "installed"},
};

TEST(JobStatus, EveryStatusRoundTripsThroughItsWord) {
  std::set<std::string_view> seen;
  for (const auto& [status, word] : kWords) {
    SCOPED_TRACE(word);
    EXPECT_EQ(JobStatusText(status), word);
    EXPECT_EQ(ParseJobStatus(word), status);
    EXPECT_EQ(nlohmann::json(JobState{.Status = status})["status"], word);
    seen.insert(JobStatusText(status));
  }
  // Two statuses sharing a word would leave the set smaller than kJobStatusWords, and so would a
  // status listed there but not in kWords.
  EXPECT_EQ(seen.size(), kJobStatusWords.size()) << "a status without a word of its own";
}

TEST(JobStatus, OtherTextNamesNoStatus) {
  // Matching is exact: other case, a blank at either end or a trailing newline spoils it.
  for (const char* text : {"", "Done", "DOWNLOADING", " done", "done ", "queued", "finished", "error\n", "0"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseJobStatus(text), std::nullopt);
  }
}

TEST(JobStatus, AnInstalledRowWithoutAJobHasAnEmptyStatus) {
  EXPECT_EQ(nlohmann::json(InstalledApp{})["status"], "");
  InstalledApp row;
  row.Status = JobStatus::Installing;
  EXPECT_EQ(nlohmann::json(row)["status"], "installing");
}

}  // namespace
}  // namespace mv
