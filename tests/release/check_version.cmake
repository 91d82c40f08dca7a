# The manual page's header and the newest entry of the changelog, both written by hand, name
# the version the build has (project(... VERSION ...)); the check lists every file that does not.
#   cmake -DVERSION=1.0.0 -DMAN_PAGE=doc/qbconv.1 -DCHANGELOG=CHANGELOG.md -P check_version.cmake
set(faults "")

# .TH QBCONV 1 DATE "qbconv VERSION" "User Commands": the fourth field is the source and its version.
file(STRINGS "${MAN_PAGE}" header REGEX "^\\.TH " LIMIT_COUNT 1)
if(header MATCHES "^\\.TH [^ ]+ [^ ]+ [^ ]+ \"qbconv ([^\"]*)\"")
  if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    string(APPEND faults "\n  ${MAN_PAGE}: the header names version ${CMAKE_MATCH_1}, the build ${VERSION}")
  endif()
else()
  string(APPEND faults "\n  ${MAN_PAGE}: the header '${header}' names no version as \"qbconv VERSION\"")
endif()

# The first entry heading after Unreleased: "## [VERSION] - YYYY-MM-DD".
file(STRINGS "${CHANGELOG}" headings REGEX "^## ")
set(newest "")
foreach(heading IN LISTS headings)
  if(NOT heading MATCHES "^## \\[[Uu]nreleased\\]")
    set(newest "${heading}")
    break()
  endif()
endforeach()
if(newest MATCHES "^## \\[([^]]+)\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    string(APPEND faults "\n  ${CHANGELOG}: the newest entry is ${CMAKE_MATCH_1}, the build ${VERSION}")
  endif()
else()
  string(APPEND faults "\n  ${CHANGELOG}: no released entry of the form '## [VERSION] - YYYY-MM-DD'")
endif()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "not at version ${VERSION}:${faults}")
endif()
message(STATUS "${MAN_PAGE} and ${CHANGELOG} are at version ${VERSION}")
