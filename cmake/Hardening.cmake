# SPDX-License-Identifier: GPL-3.0-or-later
# The distribution's hardening flags, as dpkg-buildflags gives them to the
# packages it builds (fortified functions, stack protector, read-only
# relocations bound at start), and position-independent executables. The
# build type keeps choosing optimisation and debug information. Sanitizer
# and fuzzer builds bring their own instrumentation and go without.
option(WISPEL_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

if(WISPEL_HARDENING AND NOT WISPEL_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS)
    message(WARNING "dpkg-buildflags not found: built without the distribution's hardening flags")
  else()
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-O|^-g$|^-ffile-prefix-map=")
      if(kind STREQUAL "LDFLAGS")
        add_link_options(${flags})
      else()
        add_compile_options(${flags})
      endif()
      list(APPEND WISPEL_HARDENING_FLAGS ${flags})
    endforeach()
    message(STATUS "Hardening flags: ${WISPEL_HARDENING_FLAGS}")
  endif()
endif()
