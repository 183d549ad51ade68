# GoogleTest for the test programs: GTest::gtest and GTest::gtest_main, as
# the installed package gives them natively. Debian ships no Windows build of
# it, so a cross build compiles Debian's sources instead; they define the
# same names, and GTest::gmock besides.
if(CMAKE_CROSSCOMPILING)
    # Listing the tests means running the program under Wine; done when the
    # tests run, the build itself needs no Wine.
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

if(TARGET GTest::gtest)
    return()
endif()

if(CMAKE_CROSSCOMPILING)
    set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
    # Without them the caller goes on without the tests.
    if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
        return()
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
    find_package(GTest QUIET)
endif()
