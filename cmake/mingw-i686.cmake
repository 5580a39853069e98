# Cross build for 32-bit Windows, the shipped launcher.exe, with Debian's mingw-w64.
set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The oldest Windows for this processor: Windows XP (5.1).
set(MINGW_WINDOWS_MINOR 1)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
