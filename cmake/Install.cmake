# What `cmake --install` puts where, in the usual GNU folders: the programs,
# what they read at run time, and what the desktop needs to show them.
include(GNUInstallDirs)

set(WISPEL_APP_ID lan.wispel.Wispel)
# Where the published copy of the screenshot lives; AppStream takes only web
# addresses, so whoever publishes the package sets this.
set(WISPEL_MEDIA_URL "https://wispel.example/media" CACHE STRING
  "Web folder holding screenshot.png for the AppStream metadata")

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
set(WISPEL_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${WISPEL_CHANGELOG}
  COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/deb/changelog > ${WISPEL_CHANGELOG}
  DEPENDS packaging/deb/changelog)
add_custom_target(wispel_changelog ALL DEPENDS ${WISPEL_CHANGELOG})
install(FILES ${WISPEL_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/wispel)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
