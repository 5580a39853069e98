# Shared part of the toolchains that build the Debian package for another processor with
# Debian's own cross compilers (g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf); the including
# file sets CMAKE_SYSTEM_PROCESSOR, LAUNCHER_DEBIAN_TRIPLET and LAUNCHER_DEBIAN_ARCHITECTURE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${LAUNCHER_DEBIAN_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LAUNCHER_DEBIAN_TRIPLET}-g++)
set(CMAKE_STRIP ${LAUNCHER_DEBIAN_TRIPLET}-strip CACHE FILEPATH "Strip")
# The target's C library and C++ runtime are the cross packages' own; nothing of the build
# machine's libraries may be found.
set(CMAKE_FIND_ROOT_PATH /usr/${LAUNCHER_DEBIAN_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
