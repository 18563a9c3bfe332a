// The catalogue reader: any bytes give a catalogue or one of the two reading errors, and a
// catalogue that was read, written and read again is the same catalogue.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/catalog/manifest.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto first = mv::manifest::Parse(bytes);
  if (!first) {
    const std::string& message = first.error().Message();
    FUZZ_CHECK(message.starts_with("parse manifest: ") || message.starts_with("unsupported manifest_version: "),
               "unexpected error: %s", message.c_str());
    FUZZ_CHECK(first.error().Code() == mv::ErrorCode::Invalid, "error without the Invalid code: %s",
               message.c_str());
    return 0;
  }
  nlohmann::ordered_json written;
  to_json(written, *first);
  const std::string text = written.dump(2);
  auto second = mv::manifest::Parse(text);
  FUZZ_CHECK(second.has_value(), "written catalogue does not read back: %s\n%s",
             second ? "" : second.error().Message().c_str(), text.c_str());
  FUZZ_CHECK(*second == *first, "catalogue changed on the way through writing:\n%s", text.c_str());

  // The unordered form is what other writers use; it must read back the same too.
  nlohmann::json plain;
  to_json(plain, *first);
  auto third = mv::manifest::Parse(plain.dump());
  FUZZ_CHECK(third.has_value() && *third == *first, "unordered form differs:\n%s", plain.dump(2).c_str());
  return 0;
}
