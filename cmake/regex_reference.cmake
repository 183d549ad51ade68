# The Boost.Regex reference that the fixed searches are checked against.
# Only the tests, the fuzz targets and the benchmarks use it; the program
# itself needs no Boost.
if(TARGET regex_reference)
    return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/boost_regex.cmake)
add_library(regex_reference STATIC ${PROJECT_SOURCE_DIR}/tests/support/regex_search.cc)
target_include_directories(regex_reference PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(regex_reference PUBLIC watch_text PRIVATE boost_regex_headers)
