# The tests of a Windows build, under Wine (included by CMakeLists.txt for Windows builds only).
# A Windows build either ships launcher.exe (win32 threading flavour: its headers and its
# run under Wine are tested) or runs the core's unit tests (posix flavour, for GoogleTest).
set(windows_unit_tests OFF)
if(LAUNCHER_MINGW_THREADS STREQUAL "posix")
  set(windows_unit_tests ON)
endif()
if(NOT windows_unit_tests)
  add_test(NAME pe_headers COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_pe.sh
    ${CMAKE_OBJDUMP} $<TARGET_FILE:launcher> ${CMAKE_SYSTEM_PROCESSOR}
    ${CMAKE_CURRENT_SOURCE_DIR}/windows_imports.txt ${PROJECT_VERSION} "${LAUNCHER_COPYRIGHT}")
  # What the ZIP holds beside the exe.
  add_test(NAME windows_texts COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_crlf.sh
    ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/websites.txt)
endif()
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()
set(run_tests)
if(LAUNCHER_WINE32)
  # The runner's set-up, and proof that a 32-bit program really runs through it: where its
  # namespace is refused here, every test that needs it says so and is skipped.
  add_executable(probe probe.cpp)
  add_test(NAME wine_prefix COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine32_setup.sh
    ${LAUNCHER_WINE32} $<TARGET_FILE:probe>)
  set(run_tests bash ${CMAKE_CURRENT_SOURCE_DIR}/wine32_gate.sh ${LAUNCHER_WINE32})
  set(wine_server env WINEDEBUG=-all bash ${LAUNCHER_WINE32} --server)
else()
  get_filename_component(wine_folder ${WINE64} DIRECTORY)
  set(wine_server env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix ${wine_folder}/wineserver)
  # Wine makes its prefix on first use; doing that once, up front, keeps the tests apart.
  add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
endif()
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 1200
  SKIP_RETURN_CODE 77)
if(windows_unit_tests)
  add_core_tests()
  add_test(NAME core_tests COMMAND ${run_tests} ${CMAKE_CROSSCOMPILING_EMULATOR}
    $<TARGET_FILE:core_tests>)
  set_tests_properties(core_tests PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
    SKIP_RETURN_CODE 77)
  return()
endif()
add_executable(recorder recorder.cpp)
add_executable(starter starter.cpp)
add_executable(slow_browser WIN32 slow_browser.cpp)
add_test(NAME windows_end_to_end COMMAND ${run_tests} bash
  ${CMAKE_CURRENT_SOURCE_DIR}/windows_e2e.sh $<TARGET_FILE:launcher> $<TARGET_FILE:recorder>
  $<TARGET_FILE:starter> $<TARGET_FILE:slow_browser> "${LAUNCHER_CONTACT}"
  ${wine_server} -- ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(windows_end_to_end PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
  SKIP_RETURN_CODE 77)
