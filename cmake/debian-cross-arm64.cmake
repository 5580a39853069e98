# The Debian package for 64-bit ARM (arm64), built with Debian's cross compiler.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LAUNCHER_DEBIAN_TRIPLET aarch64-linux-gnu)
set(LAUNCHER_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
