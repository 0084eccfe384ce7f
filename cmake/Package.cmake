# The Debian package, made by CPack from the same install rules as
# `cmake --install`, so the package holds exactly what an installation does.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wispel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Wispel team <wispel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "messenger for the computers of a Windows local network")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Wispel sends short text messages to other computers of the local network
and shows the messages they send, with a Russian user interface. It talks
to Windows machines, to Samba servers and to other copies of Wispel, by
net send messages and by messenger mailslot datagrams.

The package lets the program bind the NetBIOS ports 137 to 139 as an
ordinary user, and brings wispel-send for the command line and
wispel-smbmsg, which hands the messages Samba's smbd receives to Wispel.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Libraries the binaries need (libsmbclient through the browse helper), as
# dpkg-shlibdeps finds them; setcap for the maintainer script.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
# xdg-open opens the help file and the About box's links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "samba")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/deb/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
