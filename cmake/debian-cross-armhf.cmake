# The Debian package for 32-bit ARM with hardware floating point (armhf: ARMv7), built with
# Debian's cross compiler.
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(LAUNCHER_DEBIAN_TRIPLET arm-linux-gnueabihf)
set(LAUNCHER_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
