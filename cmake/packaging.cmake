# Installing the shipped program as a desktop application, and its Debian package. The demo
# flavour is for tests and demonstrations only: it is neither installed nor packaged.
include(GNUInstallDirs)

set(ORVANE_RELEASE_DATE "2026-12-15" CACHE STRING "Release date of this version (YYYY-MM-DD)")
set(ORVANE_PACKAGE_MAINTAINER "ORVANE <support@orvane.ru>" CACHE STRING "Debian package maintainer")

set(_orvane_id "${ORVANE_BUNDLE_ID}")
set(_orvane_data ${CMAKE_BINARY_DIR}/packaging)
set(ORVANE_ICON_SIZES 16 32 48 64 128 256)

configure_file(${CMAKE_SOURCE_DIR}/packaging/desktop-entry.desktop.in
  ${_orvane_data}/${_orvane_id}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/metainfo.xml.in
  ${_orvane_data}/${_orvane_id}.metainfo.xml @ONLY)

# The theme's bitmaps are rendered from the document's icon, so the two never drift apart.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(_orvane_pngs "")
foreach(size IN LISTS ORVANE_ICON_SIZES)
  set(png ${_orvane_data}/icons/${size}/${_orvane_id}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_orvane_data}/icons/${size}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${CMAKE_SOURCE_DIR}/ui/icon.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/ui/icon.svg
    COMMENT "Rendering the ${size} × ${size} icon")
  list(APPEND _orvane_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(orvane_icons ALL DEPENDS ${_orvane_pngs})

# The manual page is written as plain text and turned into troff by scdoc; it and the changelog
# go in compressed the way Debian wants them (gzip -9, no name or time stamp inside).
find_program(SCDOC scdoc REQUIRED)
find_program(GZIP gzip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/packaging/orvane.1.scd.in ${_orvane_data}/orvane.1.scd @ONLY)
set(_orvane_manual ${_orvane_data}/orvane.1.gz)
set(_orvane_changelog ${_orvane_data}/changelog.gz)
set(_orvane_compress -DGZIP=${GZIP} -P ${CMAKE_SOURCE_DIR}/cmake/compress_file.cmake)
add_custom_command(
  OUTPUT ${_orvane_manual}
  COMMAND ${CMAKE_COMMAND} -DSCDOC=${SCDOC} -DRELEASE_DATE=${ORVANE_RELEASE_DATE}
    -DINPUT=${_orvane_data}/orvane.1.scd -DOUTPUT=${_orvane_data}/orvane.1
    -P ${CMAKE_SOURCE_DIR}/cmake/manual_page.cmake
  COMMAND ${CMAKE_COMMAND} -DINPUT=${_orvane_data}/orvane.1 -DOUTPUT=${_orvane_manual}
    ${_orvane_compress}
  DEPENDS ${_orvane_data}/orvane.1.scd ${CMAKE_SOURCE_DIR}/cmake/manual_page.cmake
    ${CMAKE_SOURCE_DIR}/cmake/compress_file.cmake
  COMMENT "Writing the manual page" VERBATIM)
add_custom_command(
  OUTPUT ${_orvane_changelog}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/packaging/changelog
    -DOUTPUT=${_orvane_changelog} ${_orvane_compress}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_SOURCE_DIR}/cmake/compress_file.cmake
  COMMENT "Compressing the changelog" VERBATIM)
add_custom_target(orvane_docs ALL DEPENDS ${_orvane_manual} ${_orvane_changelog})

install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_orvane_data}/${_orvane_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_orvane_data}/${_orvane_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/ui/icon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${_orvane_id}.svg)
install(FILES ${_orvane_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The package's name, not the project's: the folder is where its copyright and history are looked for.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${_orvane_changelog}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)

# --- the Debian package (cpack -G DEB in the build folder) ---------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${ORVANE_PRODUCT}")
set(CPACK_PACKAGE_CONTACT "${ORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop player for the six radio streams of one station")
set(CPACK_PACKAGE_DESCRIPTION "A small player for the six channels of one internet radio station:\n\
station list, current track, listener count, cover art, mini-player strip\nand media keys.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORVANE_ORIGIN}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

if(BUILD_TESTING)
  # Installs into scratch folders, runs the validators and builds the package into one of them.
  add_test(NAME install_tree_and_package COMMAND ${NODE} --test ${CMAKE_SOURCE_DIR}/tests/install/)
  set_tests_properties(install_tree_and_package PROPERTIES
    ENVIRONMENT ORVANE_BUILD_DIR=${CMAKE_BINARY_DIR} TIMEOUT 600)
endif()
