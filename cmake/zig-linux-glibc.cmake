# Linux on x86-64 with glibc 2.33 or later, built with Zig against that version: one program,
# linked to the system's C library, that runs on every glibc distribution released since 2021 and loads
# libxcb where the desktop has it. It runs its tests here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZIG_TARGET x86_64-linux-gnu.2.33)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
