# The release matrix, as tests of the machine's own build: the other builds (Windows, musl,
# macOS), the packages, reproducibility, the real opener and browsers, and the fuzz run. Each
# runs a script from the source folder through with_tools.sh, which skips it, with a line,
# where a tool it needs is missing (under CI that is a failure). Every test here carries the
# label `matrix`, which the quick loop leaves out, and a label for its kind.

if(NOT WINE64)
  # Named so, it tells what is missing.
  set(WINE64 /usr/lib/wine/wine64)
endif()
set(windows_tools "i686-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++-win32")
set(windows_tools "${windows_tools} i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix")
set(windows_tools "${windows_tools} ${WINE64} Xvfb")
set(browser_tools "Xvfb dbus-daemon python3 xdg-open gio firefox-esr chromium ffmpeg")
set(release_launcher ${PROJECT_SOURCE_DIR}/build/release/bin/launcher)
set(windows_x64 ${PROJECT_SOURCE_DIR}/build/windows-x64)

add_test(NAME contact_text COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/contact_build.sh
  ${PROJECT_SOURCE_DIR} ${CMAKE_CXX_COMPILER})
set_tests_properties(contact_text PROPERTIES TIMEOUT 600)

# Each processor's shipped build and its unit tests' build; the 32-bit exe's tests run through
# scripts/wine32, and are reported skipped only where its namespace is refused here.
add_test(NAME windows_x64 COMMAND ${with_tools} "Windows x64 tests"
  "${windows_tools} xdg-open file" bash tests/windows_builds.sh x64 ${WINE64})
add_test(NAME windows_x86 COMMAND ${with_tools} "Windows x86 tests"
  "${windows_tools} unshare flock apt-get dpkg-deb" bash tests/windows_builds.sh x86 ${WINE64})
# What the emulator runners do where they cannot run: skip only for a refused namespace.
add_test(NAME wine32_runner COMMAND ${with_tools} "32-bit runner" "${WINE64} unshare flock"
  bash tests/emulator_runner_test.sh scripts/wine32)
add_test(NAME aarch64_runner COMMAND ${with_tools} "aarch64 runner" "unshare flock"
  bash tests/emulator_runner_test.sh scripts/aarch64)
set_tests_properties(wine32_runner aarch64_runner PROPERTIES TIMEOUT 120)
foreach(processor x86 x64)
  add_test(NAME windows_${processor}_reproducible COMMAND ${with_tools} "Windows reproducibility"
    "${windows_tools}" bash tests/reproducible.sh windows-${processor} bin/launcher.exe "*.zip")
endforeach()
add_test(NAME linux_reproducible COMMAND ${with_tools} "Linux reproducibility" "dpkg git"
  bash tests/reproducible.sh release bin/launcher "*.deb")
add_test(NAME linux_export_reproducible COMMAND ${with_tools} "Linux reproducibility" "dpkg git"
  bash tests/reproducible.sh --export release bin/launcher "*.deb")
add_test(NAME debian_package COMMAND ${with_tools} "Debian package" "dpkg-deb lintian readelf"
  bash tests/debian_package.sh)

# The release program, built once for the tests that run it on a desktop.
add_test(NAME release_build COMMAND cmake --workflow --preset release
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(release_build PROPERTIES FIXTURES_SETUP release)
# With the system's own xdg-open.
add_test(NAME real_opener COMMAND ${with_tools} "Real opener" "xdg-open file"
  bash tests/real_opener.sh urls-and-documents ${release_launcher})
# With real browsers under Xvfb, on both of xdg-open's paths: the generic one, and GNOME's
# through gio.
set(real_browser_tests)
foreach(desktop generic gnome)
  foreach(browser firefox chromium)
    add_test(NAME real_browser_${desktop}_${browser} COMMAND ${with_tools} "Real browser"
      "${browser_tools}" bash tests/real_browser.sh ${browser} native ${desktop} ${release_launcher})
    list(APPEND real_browser_tests real_browser_${desktop}_${browser})
  endforeach()
endforeach()
# Firefox started by the first entry on a machine busy with eight other sessions, where it takes
# far longer than the hand-over's bound to start.
add_test(NAME real_browser_busy COMMAND ${with_tools} "Real browser, busy machine"
  "${browser_tools}" env LAUNCHER_TEST_BUSY_SESSIONS=8
  bash tests/real_browser.sh firefox native generic ${release_launcher})
set_tests_properties(real_opener ${real_browser_tests} real_browser_busy PROPERTIES
  FIXTURES_REQUIRED release)
# The 64-bit exe under Wine, and the shipped 32-bit exe through scripts/wine32 where it can run.
add_test(NAME windows_x64_real_browser COMMAND ${with_tools} "Windows x64 real browser"
  "${browser_tools} ${WINE64}" bash tests/real_browser.sh firefox wine generic
  env WINEPREFIX=${windows_x64}/wine-prefix WINEDEBUG=-all ${WINE64} ${windows_x64}/bin/launcher.exe)
set_tests_properties(windows_x64_real_browser PROPERTIES DEPENDS windows_x64)
add_test(NAME windows_x86_real_browser COMMAND ${with_tools} "Windows x86 real browser"
  "${browser_tools} ${windows_tools} unshare"
  bash tests/wine32_gate.sh scripts/wine32 bash tests/real_browser.sh firefox wine generic
  env WINEDEBUG=-all bash ${PROJECT_SOURCE_DIR}/scripts/wine32
  ${PROJECT_SOURCE_DIR}/build/windows-x86/bin/launcher.exe)
set_tests_properties(windows_x86_real_browser PROPERTIES DEPENDS windows_x86)
# Each alone, with nothing of the test run's own beside it: a cold browser start took from 1.6 s
# on a quiet machine to 24 s beside a parallel build, and the cases' delays are a user's.
set_tests_properties(${real_browser_tests} real_browser_busy windows_x64_real_browser
  windows_x86_real_browser PROPERTIES RUN_SERIAL TRUE)
# Both build into build/release.
set_tests_properties(release_build debian_package PROPERTIES RESOURCE_LOCK release_build)

add_test(NAME manual_page COMMAND ${with_tools} "Manual page check" groff
  bash tests/manual_page.sh ${PROJECT_BINARY_DIR}/doc/launcher.1)
add_test(NAME fuzz COMMAND ${with_tools} "Fuzz test" clang++ cmake --workflow --preset fuzz)

# Zig's cross compiler, from the npm registry, for the musl and macOS builds.
add_test(NAME zig_compiler COMMAND ${with_tools} "Zig cross compiler" "npm sha512sum"
  bash tests/fetch_zig.sh)
set_tests_properties(zig_compiler PROPERTIES FIXTURES_SETUP zig)
# Each musl build's workflow, then its program and tarball built again with Zig's cache warm
# and compared, with each other and with the workflow's (built with it cold on a machine's
# first run, as its first line says). The aarch64 build's tests run under qemu's user-mode
# emulation through scripts/aarch64.
add_test(NAME linux_musl COMMAND ${with_tools} "Portable musl build" "npm"
  bash tests/musl_build.sh linux-musl)
add_test(NAME linux_musl_arm64 COMMAND ${with_tools} "Portable musl build for aarch64"
  "npm llvm-strip-14 unshare flock apt-get dpkg-deb"
  bash tests/musl_build.sh linux-musl-arm64 scripts/aarch64)
# Built and checked only: no macOS runs here.
add_test(NAME macos_builds COMMAND ${with_tools} "macOS builds" "npm"
  bash tests/macos_builds.sh)
set_tests_properties(linux_musl linux_musl_arm64 macos_builds PROPERTIES FIXTURES_REQUIRED zig)

get_property(matrix_tests DIRECTORY PROPERTY TESTS)
set_tests_properties(${matrix_tests} PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(windows_x64 windows_x86 windows_x86_reproducible windows_x64_reproducible
  linux_reproducible linux_export_reproducible debian_package release_build real_opener
  ${real_browser_tests} real_browser_busy windows_x64_real_browser windows_x86_real_browser
  manual_page fuzz zig_compiler PROPERTIES TIMEOUT 1800)
# The cross builds with Zig take longest by far when its cache is cold: Zig then builds each
# target's C and C++ runtimes (a first linux_musl took 831 s on a quiet 2-core machine and
# 1,823 s on a busy one; a first linux_musl_arm64 took 428 s), so they get a limit that fits,
# and a cost that makes ctest start them first, beside the rest.
set_tests_properties(linux_musl linux_musl_arm64 macos_builds PROPERTIES TIMEOUT 3600 COST 1000)

set_tests_properties(windows_x64 windows_x86 wine32_runner PROPERTIES LABELS "matrix;windows")
set_tests_properties(windows_x86_reproducible windows_x64_reproducible PROPERTIES
  LABELS "matrix;windows;reproducible")
set_tests_properties(linux_musl linux_musl_arm64 PROPERTIES LABELS "matrix;musl;reproducible")
set_tests_properties(aarch64_runner PROPERTIES LABELS "matrix;musl")
set_tests_properties(zig_compiler PROPERTIES LABELS "matrix;musl;macos")
set_tests_properties(macos_builds PROPERTIES LABELS "matrix;macos")
set_tests_properties(debian_package manual_page contact_text PROPERTIES LABELS "matrix;package")
set_tests_properties(linux_reproducible linux_export_reproducible PROPERTIES
  LABELS "matrix;reproducible")
set_tests_properties(release_build real_opener ${real_browser_tests} real_browser_busy PROPERTIES
  LABELS "matrix;desktop")
set_tests_properties(fuzz PROPERTIES LABELS "matrix;fuzz")
set_tests_properties(windows_x64_real_browser windows_x86_real_browser PROPERTIES
  LABELS "matrix;windows;desktop")
