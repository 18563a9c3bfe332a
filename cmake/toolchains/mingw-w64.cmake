# Debian's MinGW-w64 cross compiler for 64-bit Windows, posix thread model (std::thread,
# std::mutex). Libraries come from the cross sysroot and from scripts/windows-deps'
# cache folder (MV_WINDOWS_DEPS); nothing is taken from the Linux system folders.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MV_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MV_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MV_MINGW_TRIPLET})
if(MV_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MV_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
