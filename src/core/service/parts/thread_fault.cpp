#include "core/service/parts/thread_fault.h"

#include <exception>
#include <new>

namespace mv::threadfault {

std::string CurrentText() noexcept {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      return "内部错误：内存不足";
    } catch (const std::exception& e) {
      return std::string("内部错误：") + e.what();
    } catch (...) {
      return "内部错误：未知异常";
    }
  } catch (...) {
    // Building the text itself ran out of memory: a literal needs none.
    return {};
  }
}

}  // namespace mv::threadfault
