# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made by CPack from the same install rules as
# `cmake --install`, so the package holds exactly what an installation does.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wispel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "messenger for the computers of a Windows local network")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Wispel sends short text messages to other computers of the local network
and shows the messages they send, with a Russian user interface. It talks
to Windows machines, to Samba servers and to other copies of Wispel, by
net send messages and by messenger mailslot datagrams.

The package lets the program receive on the NetBIOS ports 137 to 139 as
an ordinary user, through a small helper that alone holds that right, and
brings wispel-send for the command line and wispel-smbmsg, which hands the
messages Samba's smbd receives to Wispel.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Libraries the binaries need (libsmbclient through the browse helper), as
# dpkg-shlibdeps finds them; setcap for the maintainer script, which gives
# the bind helper its capability.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
# Qt's own texts (standard buttons, the colour dialog) in the user's language;
# xdg-open opens the help file and the About box's links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "samba")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/deb/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The maintainer is settled when packing (cmake/PackageMaintainer.cmake).
set(CPACK_WISPEL_MAINTAINER "${WISPEL_MAINTAINER}")
set(CPACK_WISPEL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageMaintainer.cmake)
include(CPack)
