#pragma once
// The server's validator for a single stream's partial file ("<dest>.validator"): the strong
// ETag, else the Last-Modified, of the answer whose bytes the file starts with. A later
// attempt, in this run or the next, goes on from the file's end only with that validator as
// If-Range, so the server sends the rest of the same file or the whole of a new one; a part
// without a validator is downloaded again from its start.
#include <string>

#include "base/error.h"

namespace mv::fetch {

//! The validator an answer's headers name: a strong ETag, else Last-Modified, else "".
std::string ValidatorOf(const std::string& etag, const std::string& lastModified);

//! The validator recorded beside dest; "" when there is none.
std::string LoadResumeValidator(const std::string& dest);
//! Records validator beside dest ("" removes the record).
Result<void> SaveResumeValidator(const std::string& dest, const std::string& validator);
//! Removes the record; a missing one is success.
Result<void> RemoveResumeValidator(const std::string& dest);

}  // namespace mv::fetch
