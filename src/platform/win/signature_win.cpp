#include "platform/signature.h"

namespace mv::platform {

// The Windows build carries no signature library yet; a build with catalogue keys is refused
// at configure time, so only a run-time key list can reach these, and it then fails closed.
namespace {
Error unsupported() { return Error("此版本不支持签名校验", ErrorCode::Unsupported); }
}  // namespace

Result<bool> VerifyEd25519(std::string_view, std::string_view, std::string_view) { return Fail(unsupported()); }
Result<std::string> Blake2b512(std::string_view) { return Fail(unsupported()); }
Result<std::string> DecodeBase64(std::string_view) { return Fail(unsupported()); }

}  // namespace mv::platform
