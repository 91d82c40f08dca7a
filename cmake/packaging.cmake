# The release packages, made by cpack in the build folder of their own preset (see
# CMakePresets.json and .ci/release). Each kind of build makes one package, laid out by an
# install component of its own that a plain `cmake --install` leaves alone:
#   a native Linux build      qbconv_VERSION_amd64.deb            component deb
#   the static build          qbconv-VERSION-linux-x86_64.tar.gz  component linux_archive
#   the Windows cross build   qbconv-VERSION-windows-x86_64.zip   component windows_zip
#   the web build             qbconv-VERSION-web.zip              component web_zip
# Included by the top CMakeLists.txt after the qbconv target is defined.

set(QBCONV_PACKAGE_FILES "")  # files made in the build folder for the package
set(QBCONV_PACKAGE_COMPONENT "")
# The examples' sources and the targets the tool makes of them; not the repository's own files.
set(QBCONV_EXAMPLE_FILES FILES_MATCHING PATTERN "*.BAS" PATTERN "*.TB")
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" QBCONV_PACKAGE_PROCESSOR)
if(QBCONV_PACKAGE_PROCESSOR STREQUAL "amd64")
  set(QBCONV_PACKAGE_PROCESSOR x86_64)
endif()

if(EMSCRIPTEN)
  set(QBCONV_PACKAGE_COMPONENT web_zip)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "qbconv-${PROJECT_VERSION}-web")
  # The page's folder as the build leaves it, ready for any static file server, and the
  # licence beside the page's files, as the licence asks of every copy.
  install(DIRECTORY ${CMAKE_BINARY_DIR}/web/ DESTINATION .
          COMPONENT web_zip EXCLUDE_FROM_ALL)
  install(FILES LICENSE DESTINATION . COMPONENT web_zip EXCLUDE_FROM_ALL)
elseif(WIN32)
  set(QBCONV_PACKAGE_COMPONENT windows_zip)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "qbconv-${PROJECT_VERSION}-windows-${QBCONV_PACKAGE_PROCESSOR}")
  # README.txt and LICENSE.txt with CR LF line ends, so that Notepad shows their lines.
  foreach(text README.md:README.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" text "${text}")
    list(GET text 0 source)
    list(GET text 1 target)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/package/${target}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${source}
              -DOUTPUT=${CMAKE_BINARY_DIR}/package/${target} -P ${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake
      COMMENT "Writing ${target} with CR LF line ends"
      VERBATIM)
    list(APPEND QBCONV_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package/${target})
  endforeach()
  install(TARGETS qbconv RUNTIME DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_BINARY_DIR}/package/README.txt ${CMAKE_BINARY_DIR}/package/LICENSE.txt
          DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(DIRECTORY examples DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL
          ${QBCONV_EXAMPLE_FILES})
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND QBCONV_STATIC)
  set(QBCONV_PACKAGE_COMPONENT linux_archive)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME "qbconv-${PROJECT_VERSION}-linux-${QBCONV_PACKAGE_PROCESSOR}")
  # Everything in one folder: unpack and run ./qbconv, read the page with man -l qbconv.1.
  install(TARGETS qbconv RUNTIME DESTINATION . COMPONENT linux_archive EXCLUDE_FROM_ALL)
  install(FILES doc/qbconv.1 README.md LICENSE DESTINATION .
          COMPONENT linux_archive EXCLUDE_FROM_ALL)
  install(DIRECTORY examples DESTINATION . COMPONENT linux_archive EXCLUDE_FROM_ALL
          ${QBCONV_EXAMPLE_FILES})
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT QBCONV_SANITIZE)
  find_program(QBCONV_GZIP gzip)
  if(QBCONV_GZIP)
    set(QBCONV_PACKAGE_COMPONENT deb)
    set(CPACK_GENERATOR DEB)
    set(QBCONV_DEB_FILES ${CMAKE_BINARY_DIR}/package/deb)
    # The manual page and the changelog compressed as Debian installs them: best compression,
    # no name and no time stamp in the header, so the same sources give the same bytes.
    add_custom_command(
      OUTPUT ${QBCONV_DEB_FILES}/qbconv.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QBCONV_DEB_FILES}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/qbconv.1 ${QBCONV_DEB_FILES}/qbconv.1
      COMMAND ${QBCONV_GZIP} -9nf ${QBCONV_DEB_FILES}/qbconv.1
      DEPENDS ${PROJECT_SOURCE_DIR}/doc/qbconv.1
      COMMENT "Compressing the manual page"
      VERBATIM)
    add_custom_command(
      OUTPUT ${QBCONV_DEB_FILES}/changelog.gz
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
              -DOUTPUT=${QBCONV_DEB_FILES}/changelog -DPACKAGE=qbconv
              "-DMAINTAINER=${QBCONV_MAINTAINER}" -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
      COMMAND ${QBCONV_GZIP} -9nf ${QBCONV_DEB_FILES}/changelog
      DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
      COMMENT "Writing the Debian changelog from CHANGELOG.md"
      VERBATIM)
    add_custom_command(
      OUTPUT ${QBCONV_DEB_FILES}/copyright
      COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
              -DOUTPUT=${QBCONV_DEB_FILES}/copyright "-DCONTACT=${QBCONV_MAINTAINER}"
              -P ${PROJECT_SOURCE_DIR}/cmake/debian_copyright.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/debian_copyright.cmake
      COMMENT "Writing the Debian copyright file from LICENSE"
      VERBATIM)
    list(APPEND QBCONV_PACKAGE_FILES ${QBCONV_DEB_FILES}/qbconv.1.gz
         ${QBCONV_DEB_FILES}/changelog.gz ${QBCONV_DEB_FILES}/copyright)
    install(TARGETS qbconv RUNTIME DESTINATION bin COMPONENT deb EXCLUDE_FROM_ALL)
    install(FILES ${QBCONV_DEB_FILES}/qbconv.1.gz DESTINATION share/man/man1
            COMPONENT deb EXCLUDE_FROM_ALL)
    install(FILES README.md ${QBCONV_DEB_FILES}/changelog.gz ${QBCONV_DEB_FILES}/copyright
            DESTINATION share/doc/qbconv COMPONENT deb EXCLUDE_FROM_ALL)
    install(DIRECTORY examples DESTINATION share/doc/qbconv COMPONENT deb EXCLUDE_FROM_ALL
            ${QBCONV_EXAMPLE_FILES})

    set(CPACK_DEBIAN_PACKAGE_NAME qbconv)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QBCONV_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The long description; the synopsis is the project's description, and cpack indents
    # the lines and writes the empty one as " .".
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[qbconv reads one QB BASIC source file and writes a converted copy next to
it: SUB procedures become labelled subroutines reached by GOSUB and left by
RETURN, DECLARE SUB statements and the SHARED attribute are neutralised,
and the VGA screen mode 13 becomes the EGA screen mode 7.

It is a modern rebuild of a small MS-DOS console tool and behaves as that
tool did, byte for byte: the same dialogue on an emulated 80 x 25 PC text
screen in a terminal, plain lines for scripts, and the same numbered error
reports.]=])
  endif()
endif()

if(QBCONV_PACKAGE_COMPONENT)
  if(QBCONV_PACKAGE_FILES)
    # Built with everything else, so that cpack finds them after `cmake --build`.
    add_custom_target(qbconv_package_files ALL DEPENDS ${QBCONV_PACKAGE_FILES})
  endif()
  set(CPACK_PACKAGE_NAME qbconv)
  set(CPACK_PACKAGE_VENDOR "the qbconv developers")
  set(CPACK_PACKAGE_CONTACT "${QBCONV_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
  set(CPACK_STRIP_FILES ON)
  # Only the package's own component, laid out from the package's root.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};qbconv;${QBCONV_PACKAGE_COMPONENT};/")
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_SOURCE_GENERATOR "")
  include(CPack)
endif()
