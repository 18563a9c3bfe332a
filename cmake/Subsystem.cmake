# One static library per subsystem folder: every .cpp in the folder (and in its linux/ or,
# for Windows, win/ subfolder) belongs to it. Headers are included as "core/<subsystem>/<file>.h".
function(mv_add_subsystem target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(WIN32)
    set(platform_dir win)
  else()
    set(platform_dir linux)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/${platform_dir}/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    mv_speed_up(${target} PCH mv_pch UNITY)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

