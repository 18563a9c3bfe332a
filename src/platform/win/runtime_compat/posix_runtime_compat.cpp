// The functions behind posix_runtime_compat.h.
#include "posix_runtime_compat.h"

#include <windows.h>

#undef newlocale
#undef towupper_l
#undef towlower_l

long mv_posix_gmtoff_now() {
  // The C runtime's zone, which localtime uses (TZ when set, else the system's), so that the
  // offset always belongs to the local time written beside it.
  _tzset();
  long west = _timezone, daylight = 0;
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_s(&local, &now) == 0 && local.tm_isdst > 0) daylight = _dstbias;
  return -(west + daylight);
}

locale_t mv_posix_newlocale(int, const char*, locale_t) { return reinterpret_cast<locale_t>(1); }

namespace {

wint_t mapCase(wint_t c, DWORD flag) {
  wchar_t in = static_cast<wchar_t>(c), out = in;
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, flag, &in, 1, &out, 1, nullptr, nullptr, 0) != 1) return c;
  return static_cast<wint_t>(out);
}

}  // namespace

wint_t mv_posix_towupper_l(wint_t c, locale_t) { return mapCase(c, LCMAP_UPPERCASE); }
wint_t mv_posix_towlower_l(wint_t c, locale_t) { return mapCase(c, LCMAP_LOWERCASE); }
