#pragma once
// What `install SUITE|ID…` selects: a suite stands for the components its catalogue record
// lists, in that order; an id for itself. Repeats are dropped, first place kept.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace mv::cli {

//! suites and components as ListSuites and ListComponents give them. An argument that is
//! neither fails with ErrorCode::NotFound.
Result<std::vector<std::string>> ExpandSelection(const std::vector<std::string>& targets,
                                                 const nlohmann::json& suites, const nlohmann::json& components);

}  // namespace mv::cli
