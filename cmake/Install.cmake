# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, in the usual GNU folders: the programs,
# what they read at run time, and what the desktop needs to show them.
include(GNUInstallDirs)

set(WISPEL_APP_ID lan.wispel.Wispel)
# Where the published copy of the screenshot lives; AppStream takes only web
# addresses, so whoever publishes the package sets this. Unset, the metadata
# names no screenshot.
set(WISPEL_MEDIA_URL "" CACHE STRING
  "Web folder holding screenshot.png for the AppStream metadata")
if(WISPEL_MEDIA_URL STREQUAL "")
  set(WISPEL_METAINFO_SCREENSHOTS "")
else()
  string(REGEX REPLACE "/+$" "" media "${WISPEL_MEDIA_URL}")
  set(WISPEL_METAINFO_SCREENSHOTS "  <screenshots>
    <screenshot type=\"default\">
      <caption>The main window with a conversation</caption>
      <caption xml:lang=\"ru\">Главное окно с перепиской</caption>
      <image type=\"source\" width=\"720\" height=\"520\">${media}/screenshot.png</image>
    </screenshot>
  </screenshots>
")
endif()

install(TARGETS wispel wispel-send wispel-smbmsg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program's helpers, which only the program starts: the browse helper and
# the bind helper (the one file that gets the right to bind ports 137 to 139).
install(TARGETS wispel-smbbrowse wispel-nbtbind RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/wispel)

# The help file the About box's help button opens.
install(FILES ${PROJECT_BINARY_DIR}/wispel.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/wispel)

# The screenshot of the metadata, taken from the program at build time.
set(WISPEL_SCREENSHOT ${PROJECT_BINARY_DIR}/screenshot.png)
add_custom_command(OUTPUT ${WISPEL_SCREENSHOT}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:history_shot>
          ${WISPEL_SCREENSHOT}
  DEPENDS history_shot
  COMMENT "Taking the screenshot of the metadata")
add_custom_target(wispel_screenshot ALL DEPENDS ${WISPEL_SCREENSHOT})
install(FILES ${WISPEL_SCREENSHOT} DESTINATION ${CMAKE_INSTALL_DATADIR}/wispel)

install(FILES packaging/${WISPEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(packaging/${WISPEL_APP_ID}.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/${WISPEL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${WISPEL_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Manual pages, compressed as the Debian policy wants them.
find_program(GZIP gzip REQUIRED)
foreach(page wispel wispel-send wispel-smbmsg)
  set(out ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1 > ${out}
    DEPENDS packaging/man/${page}.1)
  list(APPEND WISPEL_MAN_PAGES ${out})
endforeach()
add_custom_target(wispel_man_pages ALL DEPENDS ${WISPEL_MAN_PAGES})
install(FILES ${WISPEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES packaging/deb/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/wispel)
set(WISPEL_MAINTAINER "" CACHE STRING
  "Maintainer of the Debian package and its changelog, \"Name <address>\"")
install(CODE "
  set(WISPEL_CMAKE_DIR \"${CMAKE_CURRENT_LIST_DIR}\")
  set(WISPEL_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(WISPEL_BINARY_DIR \"${PROJECT_BINARY_DIR}\")
  set(WISPEL_DOC_DIR \"${CMAKE_INSTALL_DATADIR}/doc/wispel\")
  set(WISPEL_CONFIGURED_MAINTAINER \"${WISPEL_MAINTAINER}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/InstallChangelog.cmake\")")

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
