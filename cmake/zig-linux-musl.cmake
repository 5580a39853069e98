# Linux on x86-64 with musl, built with Zig: one static program that runs on any x86-64 Linux,
# and runs its tests here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZIG_TARGET x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
