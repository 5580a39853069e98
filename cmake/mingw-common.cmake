# Shared part of the Windows cross toolchains; the including file sets MINGW_TRIPLET,
# CMAKE_SYSTEM_PROCESSOR and MINGW_WINDOWS_MINOR, the minor version of the oldest Windows 5.x
# that the program runs on.
set(CMAKE_SYSTEM_NAME Windows)
# The shipped program is built with the win32 threading flavour: it uses no threads, and the
# posix flavour would link winpthreads, which needs Windows Vista. GoogleTest needs the
# std::mutex that only the posix flavour has, so the unit tests get a build of their own with
# LAUNCHER_MINGW_THREADS=posix.
if(NOT LAUNCHER_MINGW_THREADS)
  set(LAUNCHER_MINGW_THREADS win32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LAUNCHER_MINGW_THREADS)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-${LAUNCHER_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-${LAUNCHER_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static runtime: the program then needs no MinGW DLL on the user's machine. No link time in
# the PE header, so that two builds of one commit give the same bytes.
# The header names the oldest Windows the program runs on (MINGW_WINDOWS_VERSION).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp \
-Wl,--major-subsystem-version,5,--minor-subsystem-version,${MINGW_WINDOWS_MINOR} \
-Wl,--major-os-version,5,--minor-os-version,${MINGW_WINDOWS_MINOR}")
# Release programs carry no symbols: the static runtime would otherwise make them megabytes.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
