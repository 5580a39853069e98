# Linux on 64-bit ARM with musl, built with Zig: one static program that runs on any aarch64
# Linux. Its tests run here under user-mode emulation (scripts/qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZIG_TARGET aarch64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
