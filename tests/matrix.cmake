# The release matrix, as tests of the machine's own build: the other builds (Windows, the
# portable Linux ones, the ARM packages, macOS), the packages, reproducibility, the real opener
# and browsers, and the fuzz run. Each is declared once, by matrix_test, with everything ctest
# needs to know of it.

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

# matrix_test(NAME LABELS KIND... TIMEOUT SECONDS [NEEDS "TOOL..."] [COST N] [RUN_SERIAL]
#             [SETS_UP FIXTURE] [REQUIRES FIXTURE...] [LOCK RESOURCE] COMMAND ARG...)
# Adds a matrix test that runs COMMAND from the source folder. Its labels are `matrix`, which
# the quick loop leaves out, and its KINDs; it has no default time limit. With NEEDS it runs
# through with_tools.sh, which skips it, with a line, where a TOOL is missing (under CI that is
# a failure). Exit status 77 is a skip. SETS_UP makes it the fixture that REQUIRES names, so a
# test run alone runs what it needs first.
function(matrix_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RUN_SERIAL" "TIMEOUT;NEEDS;COST;SETS_UP;LOCK"
    "LABELS;REQUIRES;COMMAND")
  if(NOT arg_LABELS OR NOT arg_TIMEOUT OR NOT arg_COMMAND OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "matrix_test(${name}): LABELS, TIMEOUT and COMMAND are needed, and "
      "nothing else is understood: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(command ${arg_COMMAND})
  if(DEFINED arg_NEEDS)
    set(command ${with_tools} ${name} "${arg_NEEDS}" ${arg_COMMAND})
  endif()
  add_test(NAME ${name} COMMAND ${command} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "matrix;${arg_LABELS}" TIMEOUT ${arg_TIMEOUT}
    SKIP_RETURN_CODE 77)
  if(arg_COST)
    set_tests_properties(${name} PROPERTIES COST ${arg_COST})
  endif()
  if(arg_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(arg_SETS_UP)
    set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${arg_SETS_UP})
  endif()
  if(arg_REQUIRES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${arg_REQUIRES}")
  endif()
  if(arg_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${arg_LOCK})
  endif()
endfunction()

matrix_test(contact_text LABELS package TIMEOUT 600
  COMMAND bash tests/contact_build.sh ${PROJECT_SOURCE_DIR} ${CMAKE_CXX_COMPILER})

# Each processor's shipped build and its unit tests' build; the 32-bit exe's tests run through
# scripts/wine32, and are reported skipped only where its namespace is refused here. Each sets
# up its build for the tests that run its exe with a real browser.
matrix_test(windows_x64 LABELS windows TIMEOUT 1800 SETS_UP windows_x64_build
  NEEDS "${windows_tools} xdg-open file" COMMAND bash tests/windows_builds.sh x64 ${WINE64})
matrix_test(windows_x86 LABELS windows TIMEOUT 1800 SETS_UP windows_x86_build
  NEEDS "${windows_tools} unshare flock apt-get dpkg-deb"
  COMMAND bash tests/windows_builds.sh x86 ${WINE64})
# What the emulator runners do where they cannot run: skip only for a refused namespace.
matrix_test(wine32_runner LABELS windows TIMEOUT 120 NEEDS "${WINE64} unshare flock"
  COMMAND bash tests/emulator_runner_test.sh scripts/wine32)
foreach(arch aarch64 armv7)
  matrix_test(qemu_user_${arch}_runner LABELS musl glibc package TIMEOUT 120
    NEEDS "unshare flock" COMMAND bash tests/emulator_runner_test.sh scripts/qemu-user ${arch})
endforeach()
foreach(processor x86 x64)
  matrix_test(windows_${processor}_reproducible LABELS windows reproducible TIMEOUT 1800
    NEEDS "${windows_tools}"
    COMMAND bash tests/reproducible.sh windows-${processor} bin/launcher.exe "*.zip")
endforeach()
matrix_test(linux_reproducible LABELS reproducible TIMEOUT 1800 NEEDS "dpkg git"
  COMMAND bash tests/reproducible.sh release bin/launcher "*.deb")
matrix_test(linux_export_reproducible LABELS reproducible TIMEOUT 1800 NEEDS "dpkg git"
  COMMAND bash tests/reproducible.sh --export release bin/launcher "*.deb")
# Both build into build/release.
matrix_test(debian_package LABELS package TIMEOUT 1800 NEEDS "dpkg-deb lintian readelf"
  LOCK release_build COMMAND bash tests/debian_package.sh)
# The packages for ARM boards, built with Debian's cross compilers, their tests and their
# unpacked programs run under qemu's user-mode emulation with Debian's libraries for each, the
# window cases on the machine's own Xvfb among them; each is also built again and compared.
foreach(arch aarch64 armv7)
  set(triplet aarch64-linux-gnu)
  set(architecture arm64)
  if(arch STREQUAL "armv7")
    set(triplet arm-linux-gnueabihf)
    set(architecture armhf)
  endif()
  matrix_test(debian_package_${architecture} LABELS package reproducible TIMEOUT 3600 COST 500
    NEEDS "${triplet}-g++ dpkg-deb lintian readelf unshare flock apt-get Xvfb openbox twm bwrap"
    COMMAND bash tests/debian_package.sh release-${architecture} ${arch})
endforeach()

# The release program, built once for the tests that run it on a desktop.
matrix_test(release_build LABELS desktop TIMEOUT 1800 SETS_UP release LOCK release_build
  COMMAND cmake --workflow --preset release)
# With the system's own xdg-open.
matrix_test(real_opener LABELS desktop TIMEOUT 1800 REQUIRES release NEEDS "xdg-open file"
  COMMAND bash tests/real_opener.sh urls-and-documents ${release_launcher})
# With real browsers under Xvfb, on both of xdg-open's paths: the generic one, and GNOME's
# through gio; and natively on Wayland, in a headless sway and in KWin, whose windows the
# launcher sees, and in GNOME's mutter and in weston, whose windows it does not. Each alone,
# with nothing of the test run's own beside it: a cold browser's start
# takes many times longer on a loaded machine (doc/design.md), and the cases' delays are a
# user's.
set(desktop_tools_sway "sway unshare")
set(desktop_tools_kwin "kwin_wayland dbus-run-session")
set(desktop_tools_mutter "mutter dbus-run-session")
set(desktop_tools_weston weston)
foreach(desktop generic gnome sway kwin mutter weston)
  set(browsers firefox chromium)
  # Firefox ESR on mutter loses an address that GNOME's opener hands to it while it runs
  # (doc/design.md), with or without the wait's signs: not yet a test that can pass.
  if(desktop STREQUAL mutter)
    set(browsers chromium)
  endif()
  foreach(browser ${browsers})
    matrix_test(real_browser_${desktop}_${browser} LABELS desktop TIMEOUT 1800 RUN_SERIAL
      REQUIRES release NEEDS "${browser_tools} ${desktop_tools_${desktop}}"
      COMMAND bash tests/real_browser.sh ${browser} native ${desktop} ${release_launcher})
  endforeach()
endforeach()
# Real programs under a window manager: GIMP with its splash screen, mupdf and xmore, which name
# no process in their windows, Chromium, and parcellite, which shows only a tray icon.
matrix_test(real_programs LABELS desktop TIMEOUT 1200 RUN_SERIAL REQUIRES release
  NEEDS "Xvfb openbox dbus-daemon python3 xdg-open file xprop gimp-2.10 mupdf xmore chromium
  parcellite"
  COMMAND bash tests/real_programs.sh ${release_launcher})
# LibreOffice Writer on two documents in KWin, whose splash passes there for a main window.
matrix_test(real_documents LABELS desktop TIMEOUT 600 RUN_SERIAL REQUIRES release
  NEEDS "kwin_wayland dbus-run-session dbus-daemon python3 xdg-open soffice"
  COMMAND bash tests/real_documents.sh ${release_launcher})
# The portable x86-64 program for glibc, as a user of another distribution runs it.
matrix_test(real_browser_portable LABELS desktop glibc TIMEOUT 1800 RUN_SERIAL
  REQUIRES linux_glibc_build NEEDS "${browser_tools}" COMMAND bash tests/real_browser.sh firefox
  native generic ${PROJECT_SOURCE_DIR}/build/linux-glibc/bin/launcher)
# Firefox started by the first entry on a machine busy with eight other sessions, where it takes
# far longer than the hand-over's bound to start.
matrix_test(real_browser_busy LABELS desktop TIMEOUT 1800 RUN_SERIAL REQUIRES release
  NEEDS "${browser_tools}" COMMAND env LAUNCHER_TEST_BUSY_SESSIONS=8
  bash tests/real_browser.sh firefox native generic ${release_launcher})
# The 64-bit exe under Wine, and the shipped 32-bit exe through scripts/wine32 where it can run.
matrix_test(windows_x64_real_browser LABELS windows desktop TIMEOUT 1800 RUN_SERIAL
  REQUIRES windows_x64_build NEEDS "${browser_tools} ${WINE64}"
  COMMAND bash tests/real_browser.sh firefox wine generic env WINEPREFIX=${windows_x64}/wine-prefix
  WINEDEBUG=-all ${WINE64} ${windows_x64}/bin/launcher.exe)
matrix_test(windows_x86_real_browser LABELS windows desktop TIMEOUT 1800 RUN_SERIAL
  REQUIRES windows_x86_build NEEDS "${browser_tools} ${windows_tools} unshare"
  COMMAND bash tests/wine32_gate.sh scripts/wine32 bash tests/real_browser.sh firefox wine generic
  env WINEDEBUG=-all bash ${PROJECT_SOURCE_DIR}/scripts/wine32
  ${PROJECT_SOURCE_DIR}/build/windows-x86/bin/launcher.exe)

matrix_test(manual_page LABELS package TIMEOUT 1800 NEEDS groff
  COMMAND bash tests/manual_page.sh ${PROJECT_BINARY_DIR}/doc/launcher.1)
matrix_test(fuzz LABELS fuzz TIMEOUT 1800 NEEDS clang++ COMMAND cmake --workflow --preset fuzz)

# Zig's cross compiler, from the npm registry, for the musl and macOS builds.
matrix_test(zig_compiler LABELS musl macos TIMEOUT 1800 SETS_UP zig NEEDS "npm sha512sum"
  COMMAND bash tests/fetch_zig.sh)
# Each portable Linux build's workflow, then its program and tarball built again with Zig's
# cache warm and compared, with each other and with the workflow's (built with it cold on a
# machine's first run, as its first line says); a glibc program is checked against its floor.
# The ARM builds' tests run under qemu's user-mode emulation through scripts/qemu-user, the
# glibc ones with Debian's libraries for their processor, and with the window cases on the
# machine's own Xvfb. The musl builds with Zig take longest by far when its cache is cold: Zig
# then builds each target's C library and C++ runtime (CONTRIBUTING.md has the times), so they
# get a limit that fits, and a cost that makes ctest start them first, beside the rest.
set(emulated_tools "npm llvm-strip-14 unshare flock apt-get dpkg-deb")
set(window_tools "Xvfb openbox twm bwrap")
matrix_test(linux_musl LABELS musl reproducible TIMEOUT 3600 COST 1000 REQUIRES zig NEEDS npm
  COMMAND bash tests/linux_build.sh linux-musl)
matrix_test(linux_musl_arm64 LABELS musl reproducible TIMEOUT 3600 COST 1000 REQUIRES zig
  NEEDS "${emulated_tools}" COMMAND bash tests/linux_build.sh linux-musl-arm64 aarch64)
matrix_test(linux_musl_armv7 LABELS musl reproducible TIMEOUT 3600 COST 1000 REQUIRES zig
  NEEDS "${emulated_tools}" COMMAND bash tests/linux_build.sh linux-musl-armv7 armv7)
matrix_test(linux_glibc LABELS glibc reproducible TIMEOUT 3600 COST 800 REQUIRES zig
  SETS_UP linux_glibc_build NEEDS "npm readelf ${window_tools}"
  COMMAND bash tests/linux_build.sh linux-glibc)
matrix_test(linux_glibc_arm64 LABELS glibc reproducible TIMEOUT 3600 COST 800 REQUIRES zig
  NEEDS "${emulated_tools} readelf ${window_tools}"
  COMMAND bash tests/linux_build.sh linux-glibc-arm64 aarch64)
# Built and checked only: no macOS runs here.
matrix_test(macos_builds LABELS macos TIMEOUT 3600 COST 1000 REQUIRES zig NEEDS npm
  COMMAND bash tests/macos_builds.sh)
