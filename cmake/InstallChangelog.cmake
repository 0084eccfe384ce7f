# SPDX-License-Identifier: GPL-3.0-or-later
# Run at installation (cmake --install and CPack): the Debian changelog,
# signed by the maintainer. Without one it is left out, since its format
# has no entry without an address.
include(${WISPEL_CMAKE_DIR}/Maintainer.cmake)
wispel_maintainer(maintainer "${WISPEL_CONFIGURED_MAINTAINER}")
if(maintainer STREQUAL "")
  message(STATUS "No maintainer configured (WISPEL_MAINTAINER): the changelog is left out")
  return()
endif()
set(WISPEL_CHANGELOG_TRAILER " -- ${maintainer}  ")
set(text ${WISPEL_BINARY_DIR}/changelog)
configure_file(${WISPEL_SOURCE_DIR}/packaging/deb/changelog.in ${text} @ONLY)
execute_process(COMMAND gzip -9n -c ${text} OUTPUT_FILE ${text}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of the changelog failed")
endif()
file(INSTALL ${text}.gz DESTINATION "${CMAKE_INSTALL_PREFIX}/${WISPEL_DOC_DIR}")
