/*
 * Prints a status through JobStatusText, so logs show the JSON word.
 */
#include "core/download/job_status.h"

#include <ostream>

namespace mv {

std::ostream& operator<<(std::ostream& out, JobStatus status) { return out << JobStatusText(status); }

}  // namespace mv
