# The application icon, drawn once as SVG and rendered at build time into a hicolor tree
# under the build folder. The 256 px picture is also what both programs embed as the
# page's "appicon.png" and use for the window and the tray.
set(MV_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/morvelant-downloader.svg)
set(MV_ICON_NAME morvelant-downloader)
set(MV_ICON_SIZES 16 22 24 32 48 64 128 256)
set(MV_ICON_THEME_DIR ${PROJECT_BINARY_DIR}/icons/hicolor)

find_program(MV_RSVG_CONVERT rsvg-convert)
find_program(MV_MAGICK_CONVERT convert)
if(NOT MV_RSVG_CONVERT AND NOT MV_MAGICK_CONVERT)
  message(FATAL_ERROR "Rendering the application icon needs rsvg-convert (Debian package librsvg2-bin) "
                      "or ImageMagick's convert; scripts/setup installs them.")
endif()

set(mv_icon_pngs "")
foreach(size ${MV_ICON_SIZES})
  set(dir ${MV_ICON_THEME_DIR}/${size}x${size}/apps)
  set(png ${dir}/${MV_ICON_NAME}.png)
  if(MV_RSVG_CONVERT)
    set(render ${MV_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${MV_ICON_SVG})
  else()
    set(render ${MV_MAGICK_CONVERT} -background none -density 384 ${MV_ICON_SVG} -resize ${size}x${size} ${png})
  endif()
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${render}
    DEPENDS ${MV_ICON_SVG}
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  list(APPEND mv_icon_pngs ${png})
endforeach()
add_custom_target(mv_app_icons ALL DEPENDS ${mv_icon_pngs})
set(MV_APP_ICON_PNG ${MV_ICON_THEME_DIR}/256x256/apps/${MV_ICON_NAME}.png)
