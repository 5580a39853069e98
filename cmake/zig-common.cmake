# Shared part of the toolchains that build with Zig's cross compiler; the including file sets
# CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR and ZIG_TARGET. scripts/fetch-zig makes Zig ready
# in the user's cache folder, once, and names the folder of its compiler commands.
execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-zig
  OUTPUT_VARIABLE ZIG_BIN OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE zig_result)
if(NOT zig_result EQUAL 0 OR NOT IS_DIRECTORY "${ZIG_BIN}")
  message(FATAL_ERROR "Zig's cross compiler could not be made ready (scripts/fetch-zig)")
endif()
set(CMAKE_C_COMPILER ${ZIG_BIN}/${ZIG_TARGET}-cc)
set(CMAKE_CXX_COMPILER ${ZIG_BIN}/${ZIG_TARGET}-c++)
set(CMAKE_AR ${ZIG_BIN}/zig-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${ZIG_BIN}/zig-ranlib CACHE FILEPATH "Archive indexer")
# The compiler checks build a library and link nothing: a link with flags of its own would make
# Zig build the target's C and C++ runtimes once more, which takes minutes.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Nothing of the build machine's own libraries and packages may be found: they are glibc's.
set(CMAKE_FIND_ROOT_PATH ${ZIG_BIN}/..)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The build machine's own strip knows only its own processor's Linux programs.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  find_program(CMAKE_STRIP NAMES llvm-strip llvm-strip-14 REQUIRED)
endif()
