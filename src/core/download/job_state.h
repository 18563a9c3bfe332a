#pragma once
// One component's progress through download, verification, conversion and installation,
// as the page sees it in "dl:progress" events and GetJobStates.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/download/job_status.h"

namespace mv {

struct JobState {
  std::string ComponentID;
  std::string Name;
  std::string Version;
  JobStatus Status = JobStatus::Pending;
  int64_t Received = 0;
  int64_t Total = 0;
  double Percent = 0;
  std::string Message;
  std::string ZipPath;
  std::string TargetDir;
  // Whether the component is an IDE plugin, fixed when the job is made: the install row keeps
  // its hint after the component has left the listing (another catalogue loaded).
  bool IdePlugin = false;
  // Only while downloading; the job table drops them when the status moves on.
  std::optional<double> BytesPerSecond;  // smoothed
  std::optional<double> SecondsLeft;     // when the total is known and the speed above 0

  bool operator==(const JobState&) const = default;
};

//! done × 100 / total, capped at 100; 0 when total < 1, except 100 for a "done" report.
inline double ProgressPercent(int64_t done, int64_t total, bool isDoneReport = false) {
  if (total < 1) return isDoneReport ? 100.0 : 0.0;
  double p = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  return p > 100.0 ? 100.0 : p;
}

// Every key is always present but "bytes_per_second" and "seconds_left", which appear only
// while downloading and once known; readers that do not know them ignore them.
inline void to_json(nlohmann::json& j, const JobState& s) {
  j = nlohmann::json{{"component_id", s.ComponentID}, {"name", s.Name},       {"version", s.Version},
                     {"status", JobStatusText(s.Status)},            {"received", s.Received}, {"total", s.Total},
                     {"percent", s.Percent},          {"message", s.Message},   {"zip_path", s.ZipPath},
                     {"target_dir", s.TargetDir},     {"ide_plugin", s.IdePlugin}};
  if (s.Status != JobStatus::Downloading) return;
  if (s.BytesPerSecond) j["bytes_per_second"] = *s.BytesPerSecond;
  if (s.SecondsLeft) j["seconds_left"] = *s.SecondsLeft;
}

}  // namespace mv
