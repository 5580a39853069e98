# Cross build for 64-bit Windows with Debian's mingw-w64; its tests run under wine64.
set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The oldest Windows for this processor: Windows XP x64 and Server 2003 (5.2).
set(MINGW_WINDOWS_MINOR 2)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
