#pragma once
// Errors as values: a user-facing message (shown by the page unchanged), an optional cause
// (the wrapped error whose text the message already embeds) and a small code for callers
// that branch on the kind of failure.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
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
  NoRoot,      // the operation needs an install root and none is set
  NotInstalled,  // the product or component is not installed
  DiskFull,    // not enough free space for what the operation must write
};

//! The code's word in the hosts' JSON error answers ("code" beside "error"): short,
//! lower-case and stable, since a page may branch on it.
std::string_view ErrorCodeWord(ErrorCode code);

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorCode code = ErrorCode::Generic)
      : message_(std::move(message)), code_(code) {}

  //! prefix followed by cause's message (the "%w" form), keeping the cause; the code is the
  //! cause's unless one is given.
  static Error Wrap(const char* prefix, Error cause, ErrorCode code = ErrorCode::Generic) {
    return Wrap(prefix, std::move(cause), "", code);
  }
  //! The same with text after the cause's message.
  static Error Wrap(const char* prefix, Error cause, const char* suffix, ErrorCode code = ErrorCode::Generic) {
    std::string message = std::string(prefix) + cause.message_ + suffix;
    return WithCause(std::move(message), std::move(cause), code);
  }
  //! An error whose message is written in full (it may quote the cause in its own words);
  //! keeps the cause for the log and for Is().
  static Error WithCause(std::string message, Error cause, ErrorCode code = ErrorCode::Generic) {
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

  //! Marks a network error that a retry may cure (resets, time-outs); other kinds of error
  //! never count as transient.
  Error& SetTransient(bool transient = true) {
    transient_ = transient && code_ == ErrorCode::Network;
    return *this;
  }
  //! True for a network error marked transient, here or in its cause chain.
  bool Transient() const {
    for (const Error* e = this; e; e = e->Cause())
      if (e->code_ == ErrorCode::Network && e->transient_) return true;
    return false;
  }

  //! A Chinese explanation of what happened and what to try, beside a message that is not
  //! the user's own words (a library's text, a rule text that must stay as it is).
  Error& SetHint(std::string hint) {
    hint_ = std::move(hint);
    return *this;
  }
  //! The hint of this error or, when it has none, of the nearest cause that has one.
  const std::string& Hint() const {
    for (const Error* e = this; e; e = e->Cause())
      if (!e->hint_.empty()) return e->hint_;
    return hint_;
  }

  //! The message followed by each cause's message that it does not already contain, for
  //! the log.
  std::string Chain() const;

 private:
  std::string message_;
  ErrorCode code_ = ErrorCode::Generic;
  bool transient_ = false;
  std::string hint_;
  std::shared_ptr<const Error> cause_;
};

//! A value or the error why there is none; must be looked at.
template <typename T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(const std::expected<T, Error>& other) : std::expected<T, Error>(other) {}
  Result(std::expected<T, Error>&& other) : std::expected<T, Error>(std::move(other)) {}
};

//! One constructor per code a user can meet, beside the function of the same name:
//! `return Fail::Busy("…");` reads as what it is, and `Fail(message, code)` still works.
struct Fail {
  static std::unexpected<Error> Busy(std::string message) { return make(std::move(message), ErrorCode::Busy); }
  static std::unexpected<Error> NoRoot(std::string message) { return make(std::move(message), ErrorCode::NoRoot); }
  static std::unexpected<Error> NotInstalled(std::string message) {
    return make(std::move(message), ErrorCode::NotInstalled);
  }
  static std::unexpected<Error> NotFound(std::string message) { return make(std::move(message), ErrorCode::NotFound); }
  static std::unexpected<Error> NotReady(std::string message) { return make(std::move(message), ErrorCode::NotReady); }
  static std::unexpected<Error> Invalid(std::string message) { return make(std::move(message), ErrorCode::Invalid); }
  static std::unexpected<Error> DiskFull(std::string message) { return make(std::move(message), ErrorCode::DiskFull); }
  static std::unexpected<Error> Checksum(std::string message) { return make(std::move(message), ErrorCode::Checksum); }
  static std::unexpected<Error> Network(std::string message) { return make(std::move(message), ErrorCode::Network); }
  static std::unexpected<Error> PathEscape(std::string message) {
    return make(std::move(message), ErrorCode::PathEscape);
  }
  static std::unexpected<Error> Cancelled(std::string message) {
    return make(std::move(message), ErrorCode::Cancelled);
  }
  static std::unexpected<Error> Io(std::string message) { return make(std::move(message), ErrorCode::Io); }

 private:
  static std::unexpected<Error> make(std::string message, ErrorCode code) {
    return std::unexpected(Error(std::move(message), code));
  }
};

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
