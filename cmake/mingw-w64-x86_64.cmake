# Cross-building qbconv.exe for 64-bit Windows with the MinGW-w64 compilers of a Linux host.
# The test programs run under Wine: CTest starts each of them through the Wine loader.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QBCONV_MINGW_PREFIX x86_64-w64-mingw32)
# The -posix compilers: their C++ runtime has std::thread and std::mutex.
set(CMAKE_C_COMPILER ${QBCONV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QBCONV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QBCONV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QBCONV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the programs in a prefix of the build folder's own, quietly. The loader is not on
# PATH in the Debian package: both paths come from wine_paths.env, which .ci/run reads too.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/wine_paths.env QBCONV_WINE_PATHS REGEX "^QBCONV_WINE_[A-Z]+=")
foreach(line IN LISTS QBCONV_WINE_PATHS)
  string(REGEX MATCH "^(QBCONV_WINE_[A-Z]+)=(.*)$" matched "${line}")
  set(QBCONV_WINE_PATH_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
set(QBCONV_WINE_LOADER ${QBCONV_WINE_PATH_QBCONV_WINE_LOADER}
    CACHE FILEPATH "The Wine loader for 64-bit programs")
set(QBCONV_WINE_SERVER ${QBCONV_WINE_PATH_QBCONV_WINE_SERVER} CACHE FILEPATH "The Wine server")
set(QBCONV_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "The Wine prefix of the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env WINEDEBUG=-all WINEPREFIX=${QBCONV_WINE_PREFIX} ${QBCONV_WINE_LOADER})
