# Linux on 64-bit ARM with glibc 2.33 or later, built with Zig, as the x86-64 glibc build. Its
# tests run here under user-mode emulation (scripts/qemu-user), with Debian's own libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZIG_TARGET aarch64-linux-gnu.2.33)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
