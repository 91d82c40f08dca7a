# Writes the Debian copyright file (the machine-readable form) from the licence file LICENSE:
# its copyright line gives the holders, the text after it becomes the licence paragraph,
# each line indented by one blank and an empty line written as " .".
#   cmake -DLICENSE=LICENSE -DOUTPUT=copyright -DCONTACT="Name <address>" -P debian_copyright.cmake
file(READ "${LICENSE}" text)
string(REPLACE "\r" "" text "${text}")
if(NOT text MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "${LICENSE} is not the MIT licence with one copyright line")
endif()
set(holders "${CMAKE_MATCH_1}")
set(terms "${CMAKE_MATCH_2}")
string(STRIP "${terms}" terms)
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n" "\n " terms "${terms}")
file(WRITE "${OUTPUT}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: qbconv
Upstream-Contact: ${CONTACT}

Files: *
Copyright: ${holders}
License: Expat

License: Expat
 ${terms}
")
