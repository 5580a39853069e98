# Shared part of the toolchains that build with Zig's cross compiler (scripts/fetch-zig puts it
# in build/zig); the including file sets CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR and
# ZIG_TARGET.
set(ZIG_BIN ${CMAKE_CURRENT_LIST_DIR}/../build/zig/bin)
set(CMAKE_C_COMPILER ${ZIG_BIN}/${ZIG_TARGET}-cc)
set(CMAKE_CXX_COMPILER ${ZIG_BIN}/${ZIG_TARGET}-c++)
set(CMAKE_AR ${ZIG_BIN}/zig-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${ZIG_BIN}/zig-ranlib CACHE FILEPATH "Archive indexer")
# Nothing of the build machine's own libraries and packages may be found: they are glibc's.
set(CMAKE_FIND_ROOT_PATH ${ZIG_BIN}/..)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
