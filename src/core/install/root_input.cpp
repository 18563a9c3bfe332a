/*
 * Writes out a leading ~ and only then cleans the path, so that the cleaning works on the full
 * path and not on the shorthand.
 */
#include "core/install/root_input.h"

#include "core/install/install_root_paths.h"

namespace mv::rootinput {

std::string ExpandHome(std::string_view text, std::string_view home, pathrules::PathStyle style) {
  std::string trimmed = text::TrimSpace(text);
  if (style != pathrules::PathStyle::Posix || home.empty() || trimmed.empty() || trimmed.front() != '~') return trimmed;
  if (trimmed.size() > 1 && trimmed[1] != '/') return trimmed;
  // substr(1) keeps the slash: with home /home/u, ~/x becomes /home/u/x.
  return std::string(home) + trimmed.substr(1);
}

std::string CleanedRoot(std::string_view text) {
  return pathrules::CleanedForm(ExpandHome(text, userHomeDir()));
}

}  // namespace mv::rootinput
