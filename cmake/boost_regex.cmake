# Boost.Regex, used header-only and standalone.
if(TARGET boost_regex_headers)
    return()
endif()

add_library(boost_regex_headers INTERFACE)
target_compile_definitions(boost_regex_headers INTERFACE BOOST_REGEX_STANDALONE)

if(CMAKE_CROSSCOMPILING)
    # Headers alone need no Windows build of Boost: the build machine's serve.
    # The cross compiler sees them through a directory that holds nothing but
    # boost/, as the rest of /usr/include would shadow its own C headers.
    find_path(BOOST_REGEX_HOST_INCLUDE boost/regex.hpp PATHS /usr/include
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(boost_only ${CMAKE_BINARY_DIR}/boost_headers)
    file(MAKE_DIRECTORY ${boost_only})
    file(CREATE_LINK ${BOOST_REGEX_HOST_INCLUDE}/boost ${boost_only}/boost SYMBOLIC)
    target_include_directories(boost_regex_headers SYSTEM INTERFACE ${boost_only})
else()
    find_path(BOOST_REGEX_INCLUDE boost/regex.hpp REQUIRED)
    target_include_directories(boost_regex_headers SYSTEM INTERFACE ${BOOST_REGEX_INCLUDE})
endif()
