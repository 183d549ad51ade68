# Cross build for 64-bit Windows with Debian's mingw-w64 compilers.
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# The posix thread model is the one whose libstdc++ has std::thread and
# std::mutex. Test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Libraries and headers come from the Windows tree only; build tools from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime (libstdc++, libgcc, winpthread) goes into each program, so an
# .exe runs with nothing but system DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Wine runs the test programs, in a prefix of the build tree's own so that
# no one's ~/.wine is touched. Its debug chatter and the offers to install
# Mono and Gecko would only get in the way of a test run. wine_run runs a
# program with the addresses unrandomized, which Wine's start needs here
# (see there).
find_program(WINE_PROGRAM wine)
find_program(ENV_PROGRAM env)
if(WINE_PROGRAM AND ENV_PROGRAM)
    set(WINE_PREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix the tests run in")
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${ENV_PROGRAM} "WINEPREFIX=${WINE_PREFIX}" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe="
        "WINE=${WINE_PROGRAM}" "${CMAKE_CURRENT_LIST_DIR}/../tests/support/wine_run")
endif()
