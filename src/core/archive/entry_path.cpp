/*
 * Turns stored archive names into paths inside a destination folder, working on the text alone and
 * never asking the disk about links. EntryTarget normalizes the name, refuses parent steps at its
 * start or in its middle, joins it to the destination and checks the cleaned result again. That
 * last check compares strings, so the destination must already be absolute and cleaned, the form
 * AbsPath gives.
 */
#include "core/archive/entry_path.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/archive/zip_names.h"
#include "base/path_rules.h"
#include "platform/files.h"

namespace mv::archives {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the element before it unless that is itself a kept "..", so "a/../../b"
      // gives "../b". A rooted path has nothing above it: the extra step is dropped and
      // "/a/../../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

Result<std::string> AbsPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return CleanPath(path);
  // A drive path ("C:\dir", "C:/dir") is absolute too; its separators become '/', so that
  // it is cleaned and joined with entry names like any other (the file layer takes both).
  if (pathrules::NativeStyle() == pathrules::PathStyle::Windows) {
    std::string forward(path);
    std::replace(forward.begin(), forward.end(), '\\', '/');
    if (pathrules::IsAbs(path)) return CleanPath(forward);
    std::string current = MV_TRY(platform::CurrentFolder());
    std::replace(current.begin(), current.end(), '\\', '/');
    return CleanPath(current + "/" + forward);
  }
  const std::string current = MV_TRY(platform::CurrentFolder());
  return CleanPath(current + "/" + std::string(path));
}

std::string NormalizedEntryName(std::string_view stored, ArchiveKind kind) {
  std::string name(stored);
  std::replace(name.begin(), name.end(), '\\', '/');
  // Each prefix goes once, in this order, after the backslashes are turned. The result can still
  // begin with "/" or "../": "/../x" becomes "../x", which EntryTarget then refuses.
  if (kind == ArchiveKind::Tar && name.starts_with("./")) name.erase(0, 2);
  if (name.starts_with("/")) name.erase(0, 1);
  return name;
}

Result<std::string> EntryTarget(std::string_view absDest, std::string_view stored, ArchiveKind kind) {
  const char* label = kind == ArchiveKind::Tar ? "tar" : "zip";
  std::string name = NormalizedEntryName(stored, kind);
  if (name.empty() || name.starts_with("../") || name.find("/../") != std::string::npos) {
    std::string shown = Quote(kind == ArchiveKind::Tar ? stored : std::string_view(name));
    return Fail(fmt::format("illegal path in {}: {}", label, shown), ErrorCode::PathEscape);
  }
  // A string join, never std::filesystem's operator/, which lets "/x" replace the folder.
  std::string target = CleanPath(std::string(absDest) + "/" + name);
  // The slash ending the prefix keeps siblings out: with "/out", a path "/out2/x" does not match.
  // The root already ends in one, and "//" would match no cleaned path. A bare ".." passes the
  // tests above, but "/out/.." cleans to "/" and is refused here.
  std::string prefix = absDest == "/" ? std::string("/") : std::string(absDest) + "/";
  if (target != absDest && !target.starts_with(prefix))
    return Fail(fmt::format("illegal path in {}: {}", label, name), ErrorCode::PathEscape);
  return target;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The lead byte gives the expected length. A stray continuation byte (0x80 to 0xBF) counts as
    // 1 and so ends up as a hex escape.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::string_view seq = text.substr(i, len);
    if (len > 1 && seq.size() == len && IsValidUTF8(seq)) {
      // C1 controls are not printable; everything else above them is kept as it is.
      if (len == 2 && c == 0xC2 && static_cast<unsigned char>(seq[1]) < 0xA0)
        out += fmt::format("\\u{:04x}", static_cast<unsigned char>(seq[1]));
      else out += seq;
      i += len;
    } else {
      // Only one byte is consumed, so valid text right after a broken or cut-off sequence is still
      // kept.
      out += fmt::format("\\x{:02x}", c);
      ++i;
    }
  }
  out += '"';
  return out;
}

}  // namespace mv::archives
