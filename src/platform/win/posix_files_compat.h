#pragma once
// Force-included (see the subsystems' CMakeLists) into the Windows build of the archive and
// product code, which looks at files with a handful of POSIX calls. Here those calls take the
// program's UTF-8 paths to the wide C runtime functions, so Chinese names work, files are
// opened in binary mode, sizes are 64-bit and links are seen as links (lstat). Nothing but
// these names is changed, and only in the files that are built with this header.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

struct mv_posix_stat {
  unsigned st_mode = 0;
  int64_t st_size = 0;
  time_t st_mtime = 0;
  struct timespec st_mtim {};
  unsigned st_uid = 0;
  unsigned st_nlink = 1;
};

#ifndef S_IFLNK
#define S_IFLNK 0xA000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif

//! stat() with links followed; a link is reported as what it leads to.
int mv_posix_stat(const char* path, struct mv_posix_stat* out);
//! stat() of the entry itself: a junction or symbolic link comes back as S_IFLNK.
int mv_posix_lstat(const char* path, struct mv_posix_stat* out);
//! open() in binary mode on the wide path.
int mv_posix_open(const char* path, int flags, int mode = 0);
//! mkdtemp(): the trailing "XXXXXX" replaced by a fresh name, the folder made; nullptr on failure.
char* mv_posix_mkdtemp(char* pattern);
//! unlink() of a file (a read-only one too) on the wide path.
int mv_posix_unlink(const char* path);
//! utimensat() with times == nullptr: the file's times set to now. dirfd must be AT_FDCWD.
int mv_posix_utimensat(int dirfd, const char* path, const struct timespec* times, int flags);
#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif
//! access() where X_OK asks only that the file exists (Windows has no execute bit).
int mv_posix_access(const char* path, int mode);

#define stat mv_posix_stat
#define lstat mv_posix_lstat
#define open(...) mv_posix_open(__VA_ARGS__)
#define access(...) mv_posix_access(__VA_ARGS__)
#define mkdtemp(...) mv_posix_mkdtemp(__VA_ARGS__)
#define unlink(...) mv_posix_unlink(__VA_ARGS__)
#define utimensat(...) mv_posix_utimensat(__VA_ARGS__)
