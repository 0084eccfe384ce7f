# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack when it packs: the package's maintainer, found as the
# installation finds it for the changelog. A package needs one.
include(${CPACK_WISPEL_CMAKE_DIR}/Maintainer.cmake)
wispel_maintainer(maintainer "${CPACK_WISPEL_MAINTAINER}")
if(maintainer STREQUAL "")
  message(FATAL_ERROR "The package needs a maintainer, \"Name <address>\": configure with "
                      "-DWISPEL_MAINTAINER=..., or set WISPEL_MAINTAINER or DEBFULLNAME and "
                      "DEBEMAIL when packing")
endif()
set(CPACK_PACKAGE_CONTACT "${maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
