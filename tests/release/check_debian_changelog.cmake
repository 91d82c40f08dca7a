# Converts the changelog INPUT into a Debian changelog and compares it with EXPECTED byte for
# byte; where dpkg-parsechangelog is at hand it must read the result and find VERSION in it.
#   cmake -DCONVERTER=cmake/debian_changelog.cmake -DINPUT=... -DEXPECTED=... -DOUTPUT=...
#         -DPACKAGE=... -DMAINTAINER=... -DVERSION=... [-DPARSER=dpkg-parsechangelog] -P ...
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DINPUT=${INPUT} -DOUTPUT=${OUTPUT} -DPACKAGE=${PACKAGE}
          -DMAINTAINER=${MAINTAINER} -P "${CONVERTER}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "converting ${INPUT} failed (status ${status})")
endif()
if(EXPECTED)
  file(READ "${OUTPUT}" made)
  file(READ "${EXPECTED}" wanted)
  if(NOT made STREQUAL wanted)
    message(FATAL_ERROR "${OUTPUT} differs from ${EXPECTED}:\n${made}")
  endif()
endif()
if(PARSER)
  execute_process(
    COMMAND "${PARSER}" -l "${OUTPUT}" --show-field Version
    RESULT_VARIABLE status
    OUTPUT_VARIABLE parsed_version
    ERROR_VARIABLE diagnostics
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT diagnostics STREQUAL "" OR NOT parsed_version STREQUAL VERSION)
    message(FATAL_ERROR "${PARSER} on ${OUTPUT} (status ${status}) gave version "
                        "'${parsed_version}', not '${VERSION}':\n${diagnostics}")
  endif()
endif()
message(STATUS "${OUTPUT} is the Debian changelog of ${INPUT}")
