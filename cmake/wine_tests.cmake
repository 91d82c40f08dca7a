# Running the Windows test programs under Wine with CTest.
#
# Wine's background services inherit the output pipes of the first program that starts them,
# and CTest waits for those pipes to close: about 2.5 s a test, or for ever when they never
# close. So one persistent Wine server is started and the prefix booted before any test
# program runs (also before the test programs are listed), both with input and output on
# /dev/null; the test "wine_server_stop" ends the server after the last test.

set(QBCONV_WINE_ENVIRONMENT WINEDEBUG=-all WINEPREFIX=${QBCONV_WINE_PREFIX})
set(QBCONV_WINE_START_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/wine_server_start.cmake)
file(WRITE ${QBCONV_WINE_START_SCRIPT} "\
# Written by cmake/wine_tests.cmake: a persistent Wine server and a booted prefix.
execute_process(
  COMMAND /usr/bin/env ${QBCONV_WINE_ENVIRONMENT} ${QBCONV_WINE_SERVER} -p
  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null TIMEOUT 60)
execute_process(
  COMMAND /usr/bin/env ${QBCONV_WINE_ENVIRONMENT} ${QBCONV_WINE_LOADER} wineboot
  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null TIMEOUT 240)
")
# Read by CTest before the include files that list the test programs.
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${QBCONV_WINE_START_SCRIPT})

# Also a test of its own, so that a run of a few tests (ctest -R) has the server too.
add_test(NAME wine_server_start COMMAND ${CMAKE_COMMAND} -P ${QBCONV_WINE_START_SCRIPT})
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine_server_stop
         COMMAND /usr/bin/env ${QBCONV_WINE_ENVIRONMENT} ${QBCONV_WINE_SERVER} -k)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
