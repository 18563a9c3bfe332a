# x86_64-w64-mingw32-g++-posix (GCC) 12-posix
# Configure answers recorded by scripts/windows-deps (MV_WINDOWS_DEPS_RECORD=1).
set(cmake_package_name "GTest" CACHE INTERNAL "")
set(targets_export_name "GTestTargets" CACHE INTERNAL "")
