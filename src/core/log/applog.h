#pragma once
// The process-wide application log: one plain-text file per accepted install root, under
// <root>/Downloader/logs, named after the local time Init ran (yyyyMMdd-HHmmss.log). Lines
// written before the first successful Init are dropped; writing never fails the caller.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/error.h"

namespace mv::applog {

//! Opens a new log under root and makes it current; on failure the previous log stays.
Result<void> Init(const std::string& root);
//! The current log folder; "" before the first successful Init.
std::string Dir();
//! The folder Init(root) would use.
std::string DirFor(const std::string& root);

enum class Level { Info, Error };
//! Appends "<RFC 3339 local time> [LEVEL] message\n" in one write to the current file.
void write(Level level, std::string_view message);

template <typename... Args>
void Infof(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void Errorf(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
}

//! Local time in RFC 3339 form with seconds and zone offset ("Z" in UTC).
std::string FormatTimestamp(time_t t);

}  // namespace mv::applog
