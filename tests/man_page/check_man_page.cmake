# Formats the manual page PAGE with groff as man(1) would, all warnings on, output thrown
# away: the check fails when groff is missing, fails, or says anything at all.
#   cmake -DGROFF=/usr/bin/groff -DPAGE=doc/qbconv.1 -P check_man_page.cmake
if(NOT GROFF)
  message(FATAL_ERROR "groff not found (apt-get install groff-base)")
endif()
execute_process(
  COMMAND "${GROFF}" -man -Tutf8 -ww -z "${PAGE}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE diagnostics)
if(NOT status EQUAL 0 OR NOT diagnostics STREQUAL "" OR NOT output STREQUAL "")
  message(FATAL_ERROR "groff reported on ${PAGE} (status ${status}):\n${diagnostics}${output}")
endif()
message(STATUS "groff found nothing to report on ${PAGE}")
