#pragma once
// A job's place in download, verification and installation, and its one JSON form: the word
// the page, the command line and every "dl:progress" event carry.
#include <array>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <utility>

namespace mv {

enum class JobStatus {
  Pending,
  Downloading,
  Verifying,
  Done,
  Paused,
  Error,
  Skipped,
  Installing,
  Installed,
};

inline constexpr std::array<std::pair<JobStatus, std::string_view>, 9> kJobStatusWords{{
    {JobStatus::Pending, "pending"},
    {JobStatus::Downloading, "downloading"},
    {JobStatus::Verifying, "verifying"},
    {JobStatus::Done, "done"},
    {JobStatus::Paused, "paused"},
    {JobStatus::Error, "error"},
    {JobStatus::Skipped, "skipped"},
    {JobStatus::Installing, "installing"},
    {JobStatus::Installed, "installed"},
}};

//! The status's JSON word.
constexpr std::string_view JobStatusText(JobStatus status) {
  for (const auto& [s, word] : kJobStatusWords)
    if (s == status) return word;
  return "";
}

//! The status a JSON word names; empty for any other text.
constexpr std::optional<JobStatus> ParseJobStatus(std::string_view word) {
  for (const auto& [s, w] : kJobStatusWords)
    if (w == word) return s;
  return std::nullopt;
}

//! For test failures and logs: the JSON word.
std::ostream& operator<<(std::ostream& out, JobStatus status);

}  // namespace mv
