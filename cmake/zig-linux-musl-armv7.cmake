# Linux on 32-bit ARM (ARMv7 with hardware floating point) with musl, built with Zig: one static
# program that runs on any such Linux. Its tests run here under user-mode emulation
# (scripts/qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(ZIG_TARGET arm-linux-musleabihf)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
