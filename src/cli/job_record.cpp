#include "cli/job_record.h"

#include <algorithm>
#include <string>

namespace mv::cli {

std::optional<JobStatus> StatusOf(const nlohmann::json& job) {
  if (!job.is_object()) return std::nullopt;
  auto it = job.find("status");
  if (it == job.end() || !it->is_string()) return std::nullopt;
  return ParseJobStatus(it->get_ref<const std::string&>());
}

bool StatusIn(const nlohmann::json& job, std::initializer_list<JobStatus> statuses) {
  const auto status = StatusOf(job);
  return status && std::ranges::find(statuses, *status) != statuses.end();
}

}  // namespace mv::cli
