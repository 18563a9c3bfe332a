#pragma once
// One row of the installed view: a product found under the install root, with its local and
// catalogue versions, what may be done with it and the live status of its job.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/download/job_status.h"

namespace mv {

struct InstalledApp {
  std::string ID;
  std::string Name;
  std::string Version;
  std::string LocalVersion;
  bool UpdateAvailable = false;
  bool Available = false;
  int64_t Size = 0;
  std::string TargetDir;
  std::string ExePath;
  bool CanOpen = false;
  std::string OpenMode;
  bool CanUninstall = false;
  std::optional<JobStatus> Status;  // the live job's, if any ("" in JSON without one)
  double Percent = 0;
  std::string Message;
};

// Every key is always present.
inline void to_json(nlohmann::json& j, const InstalledApp& a) {
  j = nlohmann::json{{"id", a.ID},
                     {"name", a.Name},
                     {"version", a.Version},
                     {"local_version", a.LocalVersion},
                     {"update_available", a.UpdateAvailable},
                     {"available", a.Available},
                     {"size", a.Size},
                     {"target_dir", a.TargetDir},
                     {"exe_path", a.ExePath},
                     {"can_open", a.CanOpen},
                     {"open_mode", a.OpenMode},
                     {"can_uninstall", a.CanUninstall},
                     {"status", a.Status ? JobStatusText(*a.Status) : std::string_view()},
                     {"percent", a.Percent},
                     {"message", a.Message}};
}

}  // namespace mv
