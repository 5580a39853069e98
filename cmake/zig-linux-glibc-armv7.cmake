# Linux on 32-bit ARM (ARMv7 with hardware floating point, Debian's armhf) with glibc 2.33 or
# later, built with Zig, as the x86-64 glibc build. Its tests run here under user-mode emulation
# (scripts/qemu-user), with Debian's own libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(ZIG_TARGET arm-linux-gnueabihf.2.33)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
find_program(CMAKE_STRIP NAMES llvm-strip llvm-strip-14 REQUIRED)
