/*
 * Works on path strings alone and keeps no state. volumeNameLen splits off the volume, so the
 * element loops behind it see only separators and names. Clean gives the common form: Join and Dir
 * end with it, and Rel cleans both inputs so it can compare them element by element. IsInside and
 * IsStrictlyInside trim, clean, call Rel and judge by a leading ".." in its result, so a change to
 * Clean or Rel also changes what counts as inside.
 */
#include "base/path_rules.h"

#include "base/text.h"

namespace mv::pathrules {

using text::EqualFold;
using text::TrimSpace;
namespace {

bool isWin(PathStyle style) { return style == PathStyle::Windows; }

// Length of the volume prefix, 0 without one. "C:\x" gives 2. "\\srv\share\x" gives 11: the
// separator at 5 ends the server name, and the scan stops at the one at 11, which stays with the
// rest.
size_t volumeNameLen(std::string_view path, PathStyle style) {
  if (!isWin(style) || path.size() < 2) return 0;
  const char c = path[0];
  if (path[1] == ':' && (('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z'))) return 2;
  const size_t l = path.size();
  auto sep = [&](size_t i) { return IsSeparator(path[i], style); };
  // UNC: "\\server\share", the server and share names non-empty and not dot-led.
  if (l >= 5 && sep(0) && sep(1) && !sep(2) && path[2] != '.') {
    // Index 2 already belongs to the server name. Stopping before the last index keeps the n++
    // below within the path.
    for (size_t n = 3; n < l - 1; n++) {
      if (!sep(n)) continue;
      n++;
      if (!sep(n)) {
        if (path[n] == '.') break;
        for (; n < l; n++)
          if (sep(n)) break;
        return n;
      }
      break;
    }
  }
  return 0;
}

// Separators of the Windows style all become '\'; Posix paths keep theirs.
std::string fromSlash(std::string s, PathStyle style) {
  if (isWin(style))
    for (char& c : s)
      if (c == '/') c = '\\';
  return s;
}

}  // namespace

char Separator(PathStyle style) { return isWin(style) ? '\\' : '/'; }

bool IsSeparator(char c, PathStyle style) { return c == '/' || (isWin(style) && c == '\\'); }

// out serves as a stack of elements, and dotdot is the length below which ".." may not cut.
// "a/../../b" (Posix): the first ".." removes "a", the second finds nothing and is kept with
// dotdot = 2, then "b" gives "../b".
std::string Clean(std::string_view original, PathStyle style) {
  const size_t volLen = volumeNameLen(original, style);
  const std::string_view vol = original.substr(0, volLen);
  const std::string_view path = original.substr(volLen);
  if (path.empty()) {
    if (volLen > 1 && IsSeparator(original[0], style) && IsSeparator(original[1], style))
      return fromSlash(std::string(original), style);  // a UNC volume alone
    // Reached by "" and by a bare drive: "C:" becomes "C:.", that drive's current directory and
    // not its root.
    return std::string(original) + ".";
  }
  const char sep = Separator(style);
  const bool rooted = IsSeparator(path[0], style);
  const size_t n = path.size();
  std::string out;
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back(sep);
    r = dotdot = 1;
  }
  auto isSep = [&](size_t i) { return IsSeparator(path[i], style); };
  while (r < n) {
    if (isSep(r)) {
      r++;
    } else if (path[r] == '.' && (r + 1 == n || isSep(r + 1))) {
      r++;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSep(r + 2))) {
      r += 2;
      if (out.size() > dotdot) {
        // Cuts the last element with the separator before it: "/a/b" becomes "/a", while "/a"
        // stops at dotdot = 1 and leaves "/".
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != sep) w--;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back(sep);
        out += "..";
        // Protects the kept ".." from the next one; otherwise "../.." would cancel itself out.
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(sep);
      for (; r < n && !isSep(r); r++) out.push_back(path[r]);
    }
  }
  if (out.empty()) out = ".";
  // A relative first element holding a colon would read as a drive once cleaned ("a:b").
  if (isWin(style) && volLen == 0) {
    for (char c : out) {
      if (c == sep) break;
      if (c == ':') {
        out.insert(0, std::string(".") + sep);
        // Must follow the insert at once, which invalidates this loop's iterators.
        break;
      }
    }
  }
  return fromSlash(std::string(vol), style) + out;
}

std::string CleanedForm(std::string_view path, PathStyle style) { return Clean(TrimSpace(path), style); }

std::string Join(std::initializer_list<std::string_view> elements, PathStyle style) {
  std::string b;
  if (!isWin(style)) {
    for (std::string_view e : elements) {
      if (e.empty()) continue;
      if (!b.empty()) b.push_back('/');
      b += e;
    }
    return b.empty() ? std::string() : Clean(b, style);
  }
  char last = 0;
  for (std::string_view e : elements) {
    if (b.empty()) {
      // the first non-empty element goes in unchanged
    } else if (IsSeparator(last, style)) {
      // Leading separators of the next element would turn "\" + "\x" into a UNC prefix.
      while (!e.empty() && IsSeparator(e[0], style)) e.remove_prefix(1);
    } else if (last == ':') {
      // "C:" + "f" stays drive-relative: "C:f".
    } else {
      b.push_back('\\');
      last = '\\';
    }
    if (!e.empty()) {
      b += e;
      last = e.back();
    }
  }
  return b.empty() ? std::string() : Clean(b, style);
}

std::string Join(std::string_view a, std::string_view b, PathStyle style) { return Join({a, b}, style); }

// Cuts after the last separator and lets Clean drop it: "/a/b" gives "/a". A trailing separator
// counts as the last one, so "/a/b/" gives "/a/b".
std::string Dir(std::string_view path, PathStyle style) {
  const size_t volLen = volumeNameLen(path, style);
  size_t i = path.size();
  while (i > volLen && !IsSeparator(path[i - 1], style)) i--;
  std::string dir = Clean(path.substr(volLen, i - volLen), style);
  if (dir == "." && volLen > 2) return fromSlash(std::string(path.substr(0, volLen)), style);  // UNC
  return fromSlash(std::string(path.substr(0, volLen)), style) + dir;
}

// Trailing separators go before the volume does: "C:\" shrinks to "C:", then to nothing, and
// answers "\".
std::string Base(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  while (!path.empty() && IsSeparator(path.back(), style)) path.remove_suffix(1);
  path.remove_prefix(volumeNameLen(path, style));
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1], style)) i--;
  path.remove_prefix(i);
  if (path.empty()) return std::string(1, Separator(style));
  return std::string(path);
}

std::string Ext(std::string_view path, PathStyle style) {
  for (size_t i = path.size(); i > 0 && !IsSeparator(path[i - 1], style); i--)
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  return "";
}

std::string VolumeName(std::string_view path, PathStyle style) {
  return std::string(path.substr(0, volumeNameLen(path, style)));
}

// In the Windows style "C:f" depends on the drive's current directory and "\x" on the current
// drive, so both answer false.
bool IsAbs(std::string_view path, PathStyle style) {
  if (!isWin(style)) return !path.empty() && path[0] == '/';
  const size_t l = volumeNameLen(path, style);
  if (l == 0) return false;
  if (l > 2) return true;  // UNC
  path.remove_prefix(l);
  return !path.empty() && IsSeparator(path[0], style);
}

// Skips the common leading elements, then climbs out of what is left of base. From "/a/b/c" to
// "/a/d" the walk stops at b0 = t0 = 3; "b/c" gives "../..", and the rest of the target makes it
// "../../d".
Result<std::string> Rel(std::string_view basepath, std::string_view targpath, PathStyle style) {
  const std::string baseVol = VolumeName(basepath, style);
  const std::string targVol = VolumeName(targpath, style);
  std::string base = Clean(basepath, style);
  std::string targ = Clean(targpath, style);
  if (SameName(targ, base, style)) return std::string(".");
  // Clean may turn the slashes of a volume but keeps its length, so the size taken from the raw
  // path still fits.
  base.erase(0, baseVol.size());
  targ.erase(0, targVol.size());
  const char sep = Separator(style);
  if (base == ".") {
    base.clear();
  } else if (base.empty() && baseVol.size() > 2) {
    base = std::string(1, sep);  // a bare UNC volume counts as rooted
  }
  const bool baseSlashed = !base.empty() && base[0] == sep;
  const bool targSlashed = !targ.empty() && targ[0] == sep;
  if (baseSlashed != targSlashed || !SameName(baseVol, targVol, style))
    return Failf("Rel: can't make {} relative to {}", targpath, basepath);
  const size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != sep) bi++;
    while (ti < tl && targ[ti] != sep) ti++;
    if (!SameName(std::string_view(targ).substr(t0, ti - t0), std::string_view(base).substr(b0, bi - b0), style))
      break;
    if (bi < bl) bi++;
    if (ti < tl) ti++;
    b0 = bi;
    t0 = ti;
    if (b0 >= bl && t0 >= tl) break;
  }
  // A ".." left in base stands for a directory whose name the text does not tell, so no way back
  // down can be written.
  if (std::string_view(base).substr(b0, bi - b0) == "..")
    return Failf("Rel: can't make {} relative to {}", targpath, basepath);
  if (b0 != bl) {
    std::string out = "..";
    for (size_t k = b0; k < bl; k++)
      if (base[k] == sep) out += std::string(1, sep) + "..";
    if (t0 != tl) out += sep + targ.substr(t0);
    return out;
  }
  return targ.substr(t0);
}

std::string ToStyleSeparators(std::string_view path, PathStyle style) {
  std::string s(path);
  const char from = isWin(style) ? '/' : '\\';
  const char to = Separator(style);
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

bool SameName(std::string_view a, std::string_view b, PathStyle style) {
  return isWin(style) ? EqualFold(a, b) : a == b;
}

namespace {
// The relative path climbs out when it is ".." or starts with ".." and a separator; a name
// that merely begins with two dots ("..cache") still lies inside.
bool climbsOut(std::string_view rel, PathStyle style) {
  return rel == ".." || (rel.size() > 2 && rel.substr(0, 2) == ".." && IsSeparator(rel[2], style));
}
}  // namespace

bool IsInside(std::string_view path, std::string_view parent, PathStyle style) {
  const std::string p = TrimSpace(path), root = TrimSpace(parent);
  // Refused before cleaning, since Clean turns "" into "." and blank input would then pass as the
  // current directory.
  if (p.empty() || root.empty()) return false;
  auto rel = Rel(Clean(root, style), Clean(p, style), style);
  if (!rel) return false;
  return *rel == "." || !climbsOut(*rel, style);
}

// Works on whole elements, not on string prefixes: "/ab" against "/a" gives "../ab" and is
// outside.
bool IsStrictlyInside(std::string_view path, std::string_view root, PathStyle style) {
  const std::string p = TrimSpace(path), r = TrimSpace(root);
  if (p.empty() || r.empty()) return false;
  auto rel = Rel(Clean(r, style), Clean(p, style), style);
  return rel && *rel != "." && !climbsOut(*rel, style);
}

}  // namespace mv::pathrules
