// Path rules in both styles: cleaning is stable, everything the inside tests and the removal
// guards accept lies lexically inside its root (element by element, letter case ignored in
// the Windows style), and the two styles agree on paths that mean the same in both.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_rules.h"
#include "core/install/root_check.h"
#include "core/install/removal_guards.h"
#include "fuzz_check.h"

namespace {

using mv::pathrules::PathStyle;
namespace pr = mv::pathrules;

// A cleaned path taken apart for comparison. The volume and the rooted flag stay apart from the
// elements because "/a/b" and "a/b" have equal elements yet name different places.
struct Split {
  std::string volume;
  bool rooted = false;
  std::vector<std::string> elements;
};

// Expects text that is already cleaned: ".." is kept as an ordinary element and nothing is
// resolved here. With an empty volume, "/a/b" gives rooted = true and the elements "a" and "b".
Split split(std::string_view cleaned, PathStyle style) {
  Split s;
  s.volume = pr::VolumeName(cleaned, style);
  std::string_view rest = cleaned.substr(s.volume.size());
  s.rooted = !rest.empty() && pr::IsSeparator(rest.front(), style);
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !pr::IsSeparator(rest[j], style)) ++j;
    std::string element(rest.substr(i, j - i));
    // The separator after the volume, or a doubled one, produces an empty piece. Dropping "."
    // makes the root "." a path with no elements, so relative paths can be measured against it.
    if (!element.empty() && element != ".") s.elements.push_back(element);
    i = j + 1;
  }
  return s;
}

// Number of elements path has below root, or -1 when it is not at or below root.
int depthBelow(std::string_view path, std::string_view root, PathStyle style) {
  Split p = split(pr::CleanedForm(path, style), style);
  Split r = split(pr::CleanedForm(root, style), style);
  // A relative and a rooted path have no common starting point here, so they count as not nested,
  // as do different volumes.
  if (!pr::SameName(p.volume, r.volume, style) || p.rooted != r.rooted) return -1;
  if (p.elements.size() < r.elements.size()) return -1;
  for (size_t k = 0; k < r.elements.size(); ++k)
    if (!pr::SameName(p.elements[k], r.elements[k], style)) return -1;
  // Cleaning can leave leading ".." in a relative path. For root "." and path "../x" no root
  // element is left to mismatch, and without this loop the result would be 2 instead of -1.
  for (size_t k = r.elements.size(); k < p.elements.size(); ++k)
    if (p.elements[k] == "..") return -1;
  return static_cast<int>(p.elements.size() - r.elements.size());
}

bool meansTheSameInBothStyles(std::string_view text) {
  // No backslash or colon (volumes, drive letters), no leading "//" (a share in Windows),
  // no blanks to trim differently.
  if (text.find_first_of("\\:") != std::string_view::npos) return false;
  if (text.starts_with("//")) return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7f) return false;
  return true;
}

// Most checks fire only when a rule accepts, so a rule that refuses too much passes unnoticed; the
// IDEA guard is checked both ways. Mind the argument order: the uninstall and plugin guards take
// root first, the other tests path first, and swapped strings would still compile.
void checkStyle(const std::string& path, const std::string& root, PathStyle style) {
  const char* name = style == PathStyle::Windows ? "windows" : "posix";
  const std::string cleaned = pr::Clean(path, style);
  FUZZ_CHECK(pr::Clean(cleaned, style) == cleaned, "%s: Clean not stable for '%s'", name, path.c_str());
  const std::string joined = pr::Join(root, path, style);
  FUZZ_CHECK(joined.empty() || pr::Clean(joined, style) == joined, "%s: Join not clean: '%s'", name, joined.c_str());

  // Depth 0, the root itself, counts as inside here, while the strict test and the uninstall guard
  // need at least 1.
  if (pr::IsInside(path, root, style))
    FUZZ_CHECK(depthBelow(path, root, style) >= 0, "%s: IsInside('%s', '%s') accepted a path outside", name,
               path.c_str(), root.c_str());
  if (pr::IsStrictlyInside(path, root, style))
    FUZZ_CHECK(depthBelow(path, root, style) >= 1, "%s: IsStrictlyInside('%s', '%s') accepted", name,
               path.c_str(), root.c_str());

  if (mv::pluginextract::assertSafeUninstallPath(root, path, style))
    FUZZ_CHECK(depthBelow(path, root, style) >= 1, "%s: uninstall guard let '%s' pass under '%s'", name,
               path.c_str(), root.c_str());
  if (mv::pluginextract::assertSafePluginExtractPath(root, path, style)) {
    // Exactly one level: for root "/r" a folder "/r/x/y" has depth 2 and aborts, whatever its
    // name.
    FUZZ_CHECK(depthBelow(path, root, style) == 1, "%s: plugin guard let '%s' pass under '%s'", name,
               path.c_str(), root.c_str());
    const std::string last = pr::Base(pr::CleanedForm(path, style), style);
    // Compared byte for byte in both styles, so a variant in other letter case aborts even under
    // the Windows style.
    FUZZ_CHECK(last == "hm-MorvelantDev" || last == "iOS-MorvelantDev" || last == "MorvelantDevTools",
               "%s: plugin guard let an unknown folder '%s' pass", name, last.c_str());
  }
  // A false result means the guard refused, which must imply that path is at or below root, except
  // in the native style, where other refusals are tolerated. Acceptance must imply the opposite,
  // but is checked only when neither string is blank.
  if (!mv::pluginextract::assertNotIDEAInstallPlugins(path, root, style))
    FUZZ_CHECK(depthBelow(path, root, style) >= 0 || style == pr::NativeStyle(),
               "%s: IDEA guard refused '%s' outside '%s'", name, path.c_str(), root.c_str());
  else if (!mv::text::TrimSpace(path).empty() && !mv::text::TrimSpace(root).empty())
    FUZZ_CHECK(depthBelow(path, root, style) < 0, "%s: IDEA guard let '%s' inside '%s' pass", name, path.c_str(),
               root.c_str());

  if (mv::rootcheck::ValidateInstallRoot(path, style)) {
    const std::string form = pr::CleanedForm(path, style);
    // The unsigned char keeps std::isalnum defined for bytes from 0x80 up. Both separators and the
    // colon are allowed in either style.
    for (unsigned char c : form)
      FUZZ_CHECK(std::isalnum(c) || std::string_view("_-./\\:").find(c) != std::string_view::npos,
                 "%s: install root '%s' accepted with byte 0x%02x", name, form.c_str(), c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mv::fuzz::InputReader in(data, size);
  // The first byte gives the root's length and the remainder is the path: 2, "/a", "/a/b" yields
  // root "/a" and path "/a/b". Empty input leaves both empty and the checks still run.
  const std::string root = in.Text();
  const std::string path = in.Rest();
  checkStyle(path, root, PathStyle::Windows);
  checkStyle(path, root, PathStyle::Posix);

  if (meansTheSameInBothStyles(path) && meansTheSameInBothStyles(root)) {
    const std::string posix = pr::Clean(path, PathStyle::Posix);
    const std::string windows = pr::Clean(path, PathStyle::Windows);
    // The separators are converted first, since the two cleaned forms may differ in nothing else.
    FUZZ_CHECK(pr::ToStyleSeparators(posix, PathStyle::Windows) == windows, "Clean differs: '%s' vs '%s'",
               posix.c_str(), windows.c_str());
    // Windows ignores letter case, so it accepts at least what Posix accepts.
    if (pr::IsInside(path, root, PathStyle::Posix))
      FUZZ_CHECK(pr::IsInside(path, root, PathStyle::Windows), "IsInside('%s', '%s') only in Posix", path.c_str(),
                 root.c_str());
    if (mv::pluginextract::assertSafeUninstallPath(root, path, PathStyle::Posix))
      FUZZ_CHECK(mv::pluginextract::assertSafeUninstallPath(root, path, PathStyle::Windows).has_value(),
                 "uninstall guard accepts '%s' under '%s' only in Posix", path.c_str(), root.c_str());
  }
  return 0;
}
