#pragma once
// Reading a job record (a JobState in JSON) on the command line's side.
#include <initializer_list>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/download/job_status.h"

namespace mv::cli {

//! The status a job record names; empty when it names none or a word this build does not
//! know, which then matches no status: such a job counts as neither working nor downloaded.
std::optional<JobStatus> StatusOf(const nlohmann::json& job);

//! True when the record's status is one of `statuses`.
bool StatusIn(const nlohmann::json& job, std::initializer_list<JobStatus> statuses);

}  // namespace mv::cli
