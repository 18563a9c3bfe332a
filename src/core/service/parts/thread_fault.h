#pragma once
// What an exception that reached a worker thread's outermost frame turns into: a Chinese text
// for the job row and the log. A worker never lets one leave the thread (that would end the
// process), so its catch-all asks this for the words.
#include <string>

namespace mv::threadfault {

//! Inside a catch block: "内部错误：<what>" for a std::exception, else "内部错误：未知异常".
std::string CurrentText() noexcept;

}  // namespace mv::threadfault
