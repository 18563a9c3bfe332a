#pragma once
// Force-included into every Windows translation unit of ours (cmake/WindowsDeps.cmake): the
// few C library facilities the core takes from POSIX that the Windows C runtime names
// differently. localtime_r comes from MinGW itself (_POSIX_THREAD_SAFE_FUNCTIONS).
#include <time.h>
#include <wchar.h>
#include <wctype.h>

//! The local zone's offset east of UTC in seconds now (daylight saving time included).
long mv_posix_gmtoff_now();
// struct tm has no tm_gmtoff on Windows: "local.tm_gmtoff" reads the zone's offset now (it
// differs from the offset at the structure's time only across a change of daylight saving).
#define tm_gmtoff tm_isdst * 0 + mv_posix_gmtoff_now()

// Unicode case mapping without a C locale object: the system's invariant mapping.
typedef void* locale_t;
#ifndef LC_CTYPE_MASK
#define LC_CTYPE_MASK 1
#endif
locale_t mv_posix_newlocale(int mask, const char* name, locale_t base);
wint_t mv_posix_towupper_l(wint_t c, locale_t loc);
wint_t mv_posix_towlower_l(wint_t c, locale_t loc);
#define newlocale mv_posix_newlocale
#define towupper_l mv_posix_towupper_l
#define towlower_l mv_posix_towlower_l
