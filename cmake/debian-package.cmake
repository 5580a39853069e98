# The Debian package, built by `cpack -G DEB` (the release workflow's package step):
# launcher_VERSION_ARCH.deb, installing under /usr.
set(LAUNCHER_MAINTAINER "Quorvane <quorvane@example.com>" CACHE STRING
  "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME launcher)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LAUNCHER_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The control files get the modes that Debian's policy gives them, whatever the umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "open a list of web addresses one after another")
set(CPACK_PACKAGE_DESCRIPTION "launcher reads websites.txt in the current directory and hands each
entry in it to the desktop's opener (xdg-open), so that web addresses open in
the default browser, with a fixed pause after each. Line 1 of the file is the
pause in seconds, every later line one entry, passed on byte for byte and
never through a shell.")
# xdg-open is what opens the entries; without it each entry is skipped. libxcb lets the
# hand-over see a program's window on an X display, and libxcb-res who made it, and
# libwayland-client a native window in KWin; the program loads them when it looks, and without
# libxcb keeps to the rules that need no display, without libxcb-res to what each window says
# of itself.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libxcb1, libxcb-res0, libwayland-client0")
# A static binary needs no library; a dynamic one gets its dependencies worked out: by
# dpkg-shlibdeps from the installed libc6's symbols, or, for another processor, whose libc6 is
# not installed here, from the newest glibc version that the program's calls name
# (cmake/deb-cross-depends.cmake, when cpack runs).
if(LAUNCHER_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
elseif(LAUNCHER_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${LAUNCHER_DEBIAN_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(LAUNCHER_CROSS_PROGRAM ${CMAKE_BINARY_DIR}/bin/launcher)
  find_program(LAUNCHER_READELF NAMES ${CMAKE_READELF} readelf REQUIRED)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/deb-cross-depends.cmake.in deb-cross-depends.cmake
    @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/deb-cross-depends.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-member-modes.cmake)
include(CPack)
