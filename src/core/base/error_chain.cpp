/*
 * Walks the causes from the outermost inwards, comparing each with its direct parent only, so text
 * found higher up may repeat.
 */
#include "core/base/error_chain.h"

namespace mv {

std::string describeChain(const Error& error) {
  std::string out = error.Message();
  const Error* above = &error;
  for (const Error* cause = error.Cause(); cause; above = cause, cause = cause->Cause()) {
    if (!cause->Message().empty() && above->Message().find(cause->Message()) == std::string::npos)
      out += " <- " + cause->Message();
  }
  return out;
}

}  // namespace mv
