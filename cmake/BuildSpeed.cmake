# Build time. A fresh CI machine starts with an empty compiler cache, so CI waits for cold
# builds: the heavy headers (fmt, nlohmann-json, GoogleTest, the standard containers) are
# parsed once per build tree as a precompiled header that every target with the same flags
# shares, and a folder's small files compile in batches (unity builds) where their
# file-local names do not clash.

# Both hold for the MinGW-w64 cross build too. Every Windows translation unit starts with the
# POSIX compatibility header, and GCC uses a precompiled header only when it comes first: so on
# Windows that header is the precompiled header's first entry (cmake/WindowsDeps.cmake), and
# only the compiles without one (the targets mv_speed_up gave none, C sources) take it by
# -include. The Windows sources share the batches under the same rule (MV_UNITY_ALONE below).
option(MV_PRECOMPILE_HEADERS "Precompile the heavy third-party headers once per build tree" ON)
option(MV_UNITY_BUILD "Compile the libraries' sources in batches (unity builds)" ON)

# The headers most files include, directly or through our own headers. Only system and
# third-party headers: a change in ours must not rebuild the precompiled header.
set(MV_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <set> <string> <string_view> <thread> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

# ccache reuses a compile that used a precompiled header only with this sloppiness.
if(CCACHE_PROGRAM AND MV_PRECOMPILE_HEADERS)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
endif()

# mv_pch_donor(<name> HEADERS ... DEPS ...): a target that only builds the precompiled
# header of HEADERS with the compile flags that linking DEPS gives; mv_speed_up shares it.
function(mv_pch_donor name)
  cmake_parse_arguments(ARG "" "" "HEADERS;DEPS" ${ARGN})
  if(NOT MV_PRECOMPILE_HEADERS)
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Only the precompiled header's own compile.\n")
  add_library(${name} OBJECT ${src})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  set_target_properties(${name} PROPERTIES MV_USES_PCH ON MV_PCH_DEPS "${ARG_DEPS}")
endfunction()

# Sources whose file-local names clash with a neighbour's in the same batch: each compiles
# on its own. A build that fails with "redefinition of ... {anonymous}::" after a new file
# came in wants that file here (or a distinct name).
set(MV_UNITY_ALONE
  src/core/archive/create_zip.cpp
  src/core/download/stream_digest.cpp
  src/cli/progress_view.cpp)
list(TRANSFORM MV_UNITY_ALONE PREPEND ${PROJECT_SOURCE_DIR}/)

# mv_speed_up(<target> [PCH <donor>] [UNITY]): the target takes the donor's precompiled
# header (its compile flags must match the donor's, or GCC ignores it) and, with UNITY,
# compiles its sources in batches.
function(mv_speed_up target)
  cmake_parse_arguments(ARG "UNITY" "PCH" "" ${ARGN})
  if(ARG_PCH AND MV_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${ARG_PCH})
    # The header's own libraries: their include folders and definitions (FMT_HEADER_ONLY on
    # Windows) must be on the target's compile line too, or GCC cannot use or even parse it.
    get_target_property(pch_deps ${ARG_PCH} MV_PCH_DEPS)
    target_link_libraries(${target} PRIVATE ${pch_deps})
    # Its C++ compiles take the Windows compatibility header from the precompiled one.
    set_target_properties(${target} PROPERTIES MV_USES_PCH ON)
  endif()
  if(ARG_UNITY AND MV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    set_source_files_properties(${MV_UNITY_ALONE} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
