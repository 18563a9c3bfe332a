# What a user installs: both programs (their own install rules), the desktop entry, the
# AppStream metainfo and the icon in the hicolor theme. `cpack` in the build folder makes a
# .deb of exactly these files (on Windows a zip of the programs); `cmake --install` puts them
# under a prefix.
include(GNUInstallDirs)

set(MV_APP_ID com.morvelant.Downloader)
configure_file(${PROJECT_SOURCE_DIR}/packaging/${MV_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/${MV_APP_ID}.metainfo.xml @ONLY)

if(MV_BUILD_DESKTOP)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/morvelant-downloader.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${MV_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size ${MV_ICON_SIZES})
    install(FILES ${MV_ICON_THEME_DIR}/${size}x${size}/apps/${MV_ICON_NAME}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${MV_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

set(CPACK_PACKAGE_NAME morvelant-downloader)
set(CPACK_PACKAGE_VERSION ${MV_VERSION})
set(CPACK_PACKAGE_VENDOR Morvelant)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Morvelant 开发者下载器")
set(CPACK_PACKAGE_DESCRIPTION "面向开发者：勾选 IDEA、插件与中控等安装包")
set(CPACK_PACKAGE_CONTACT "Morvelant <support@morvelant.invalid>")
if(WIN32)
  # A zip of the programs; they are linked statically, so no DLL goes with them.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The library dependencies come from the built programs themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
