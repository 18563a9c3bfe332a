#pragma once
// Errors as values: a user-facing message (shown by the page unchanged), an optional cause
// (the wrapped error whose text the message already embeds) and a small code for callers
// that branch on the kind of failure.
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace mv {

enum class ErrorCode {
  Generic,
  Io,          // a file-system operation failed
  Network,     // the transfer failed; see Error::transient for retry decisions
  Http,        // the server answered with an unexpected status
  Checksum,    // MD5 mismatch
  PathEscape,  // a path left the folder it must stay in
  Cancelled,   // paused or stopped by the user
  NotFound,
  Invalid,     // bad input: malformed JSON, wrong argument, unsupported kind
  NotReady,    // the desktop shell or a catalogue is missing
  Busy,        // another operation holds the component
  Unsupported, // a package kind or conversion this program cannot handle
};

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorCode code = ErrorCode::Generic)
      : message_(std::move(message)), code_(code) {}

  //! An error whose message already embeds cause.Message() (the "%w" form); keeps the cause.
  static Error Wrap(std::string message, Error cause, ErrorCode code = ErrorCode::Generic) {
    Error e(std::move(message), code == ErrorCode::Generic ? cause.code_ : code);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  const std::string& Message() const { return message_; }
  ErrorCode Code() const { return code_; }
  const Error* Cause() const { return cause_.get(); }

  //! True when this error or any error in its cause chain carries code.
  bool Is(ErrorCode code) const {
    for (const Error* e = this; e; e = e->Cause())
      if (e->code_ == code) return true;
    return false;
  }

  //! Marks an error that a retry may cure (network resets, time-outs).
  Error& SetTransient(bool transient = true) {
    transient_ = transient;
    return *this;
  }
  bool Transient() const { return transient_; }

 private:
  std::string message_;
  ErrorCode code_ = ErrorCode::Generic;
  bool transient_ = false;
  std::shared_ptr<const Error> cause_;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message, ErrorCode code = ErrorCode::Generic) {
  return std::unexpected(Error(std::move(message), code));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

//! Fail with a fmt-formatted message.
template <typename... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected(Error(fmt::format(f, std::forward<Args>(args)...)));
}

}  // namespace mv

// Returns the error of a Result early and otherwise yields its value (GCC/Clang statement
// expression).
#define MV_TRY(expr)                                               \
  ({                                                               \
    auto&& mv_try_result_ = (expr);                                \
    if (!mv_try_result_) return std::unexpected(std::move(mv_try_result_).error()); \
    std::move(mv_try_result_).value();                             \
  })
