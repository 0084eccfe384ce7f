# SPDX-License-Identifier: GPL-3.0-or-later
# Who maintains the Debian package, "Name <address>": WISPEL_MAINTAINER from
# the environment of the installation or the packing, else the configured
# value, else DEBFULLNAME and DEBEMAIL as Debian's own tools take them. Empty
# when nobody is given: no address is ever made up.
function(wispel_maintainer out configured)
  set(m "")
  if(NOT "$ENV{WISPEL_MAINTAINER}" STREQUAL "")
    set(m "$ENV{WISPEL_MAINTAINER}")
  elseif(NOT "${configured}" STREQUAL "")
    set(m "${configured}")
  elseif("$ENV{DEBEMAIL}" MATCHES "<")
    set(m "$ENV{DEBEMAIL}")
  elseif(NOT "$ENV{DEBEMAIL}" STREQUAL "" AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(m "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  endif()
  set(${out} "${m}" PARENT_SCOPE)
endfunction()
