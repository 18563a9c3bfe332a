#include "core/download/resume_validator.h"

#include "base/text.h"
#include "platform/files.h"

namespace mv::fetch {

namespace {

// An ETag or an HTTP date is a line; anything longer is not one.
constexpr size_t kMaxValidatorBytes = 1024;

std::string recordPath(const std::string& dest) { return dest + ".validator"; }

}  // namespace

std::string ValidatorOf(const std::string& etag, const std::string& lastModified) {
  // A weak ETag may not be used with If-Range.
  if (!etag.empty() && !etag.starts_with("W/")) return etag;
  return lastModified;
}

std::string LoadResumeValidator(const std::string& dest) {
  auto text = platform::ReadWholeFile(recordPath(dest), kMaxValidatorBytes);
  if (!text) return "";
  std::string v(text::TrimSpace(*text));
  // Sent as a header line: nothing that could end it.
  if (v.find_first_of("\r\n") != std::string::npos) return "";
  return v;
}

Result<void> SaveResumeValidator(const std::string& dest, const std::string& validator) {
  if (validator.empty() || validator.size() > kMaxValidatorBytes || validator.find_first_of("\r\n") != std::string::npos)
    return RemoveResumeValidator(dest);
  // Not synced: after a crash an older record may stand beside newer bytes, and If-Range then
  // gets the whole file from a server whose file changed since.
  return platform::ReplaceFileAtomically(recordPath(dest), validator + "\n");
}

Result<void> RemoveResumeValidator(const std::string& dest) { return platform::RemoveFile(recordPath(dest)); }

}  // namespace mv::fetch
