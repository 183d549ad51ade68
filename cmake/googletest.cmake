# GoogleTest for the test programs: GTest::gtest, GTest::gtest_main and
# GTest::gmock, natively from the installed package. Debian ships no Windows
# build of it, so a cross build compiles it from Debian's sources instead,
# under the same target names.
if(TARGET GTest::gtest)
    return()
endif()

if(CMAKE_CROSSCOMPILING)
    set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
    if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "no GoogleTest sources in ${GOOGLETEST_SOURCE_DIR} (Debian package googletest)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
    find_package(GTest REQUIRED)
endif()
