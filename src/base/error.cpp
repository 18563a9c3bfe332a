#include "base/error.h"

namespace mv {

std::string Error::Chain() const {
  std::string out = message_;
  for (const Error* e = Cause(); e; e = e->Cause())
    if (out.find(e->message_) == std::string::npos) out += " <- " + e->message_;
  return out;
}

}  // namespace mv
