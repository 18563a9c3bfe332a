# The Windows target's libraries: the cross-built static ones from scripts/windows-deps'
# cache folder (MV_WINDOWS_DEPS), zlib from Debian's MinGW package, the header-only ones as
# Debian ships them. The targets carry the names the Linux build's finds give them, so the
# subsystems link the same way on both.
if(NOT MV_WINDOWS_DEPS OR NOT EXISTS ${MV_WINDOWS_DEPS}/.complete)
  message(FATAL_ERROR "MV_WINDOWS_DEPS (${MV_WINDOWS_DEPS}) holds no libraries: run scripts/windows-deps first")
endif()
# The header-only libraries through a folder of their own, so that no Linux system header
# (/usr/include) is ever on the cross compiler's path.
set(hdr ${PROJECT_BINARY_DIR}/windows-headers)
file(MAKE_DIRECTORY ${hdr})
foreach(h boost nlohmann fmt)
  if(NOT EXISTS ${hdr}/${h})
    file(CREATE_LINK /usr/include/${h} ${hdr}/${h} SYMBOLIC)
  endif()
endforeach()
set(lib ${MV_WINDOWS_DEPS}/lib)
set(zlib /usr/${MV_MINGW_TRIPLET}/lib/libz.a)

list(APPEND CMAKE_PREFIX_PATH ${MV_WINDOWS_DEPS})  # GoogleTest's package files
find_package(Threads REQUIRED)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${hdr})

# fmt as a header-only library: no cross-built copy to keep in step.
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${hdr}
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)

add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${hdr}
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES IMPORTED_LOCATION ${lib}/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${MV_WINDOWS_DEPS}/include INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "${zlib};ws2_32;crypt32;secur32;bcrypt;advapi32")

add_library(mv_lzma STATIC IMPORTED)
set_target_properties(mv_lzma PROPERTIES IMPORTED_LOCATION ${lib}/liblzma.a
  INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
add_library(PkgConfig::LIBLZMA ALIAS mv_lzma)
set_target_properties(mv_lzma PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${MV_WINDOWS_DEPS}/include)
add_library(PkgConfig::LIBDEFLATE STATIC IMPORTED)
set_target_properties(PkgConfig::LIBDEFLATE PROPERTIES IMPORTED_LOCATION ${lib}/libdeflate.a
  INTERFACE_INCLUDE_DIRECTORIES ${MV_WINDOWS_DEPS}/include)
add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${zlib})
add_library(mv_zstd STATIC IMPORTED)
set_target_properties(mv_zstd PROPERTIES IMPORTED_LOCATION ${lib}/libzstd.a)

add_library(PkgConfig::LIBARCHIVE STATIC IMPORTED)
set_target_properties(PkgConfig::LIBARCHIVE PROPERTIES IMPORTED_LOCATION ${lib}/libarchive_static.a
  INTERFACE_INCLUDE_DIRECTORIES ${MV_WINDOWS_DEPS}/include INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
  INTERFACE_LINK_LIBRARIES "mv_zstd;mv_lzma;${zlib};bcrypt")

add_library(PkgConfig::LIBZIP STATIC IMPORTED)
set_target_properties(PkgConfig::LIBZIP PROPERTIES IMPORTED_LOCATION ${lib}/libzip.a
  INTERFACE_INCLUDE_DIRECTORIES ${MV_WINDOWS_DEPS}/include INTERFACE_LINK_LIBRARIES "${zlib};advapi32;bcrypt")

# libsodium for catalogue signatures; its random source is advapi32's.
add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES IMPORTED_LOCATION ${lib}/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${MV_WINDOWS_DEPS}/include INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  INTERFACE_LINK_LIBRARIES advapi32)

# No OpenSSL on Windows: digests come from CNG (see src/platform/win).
add_library(OpenSSL::Crypto INTERFACE IMPORTED)

# One executable each, no runtime DLLs to ship beside it.
add_link_options(-static)
# Windows 10's wide file APIs, CNG and the console code page are all we ask of the system.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
  _POSIX_THREAD_SAFE_FUNCTIONS)
# localtime_r's relatives and Unicode case mapping under their POSIX names (see the header),
# in a library of their own that every target links, since even the base library uses them.
# Every translation unit sees the header first, once: as the precompiled header's first entry
# where a C++ compile uses one (MV_USES_PCH, set by cmake/BuildSpeed.cmake), else by -include.
# (The one header of ours in the precompiled header; it seldom changes.)
set(mv_compat_header ${PROJECT_SOURCE_DIR}/src/platform/win/runtime_compat/posix_runtime_compat.h)
list(PREPEND MV_PCH_HEADERS ${mv_compat_header})
set(mv_compat_in_pch "$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:$<TARGET_PROPERTY:MV_USES_PCH>>>")
add_compile_options("$<$<NOT:${mv_compat_in_pch}>:SHELL:-include ${mv_compat_header}>")
add_library(mv_runtime_compat STATIC ${PROJECT_SOURCE_DIR}/src/platform/win/runtime_compat/posix_runtime_compat.cpp)
link_libraries(mv_runtime_compat)
