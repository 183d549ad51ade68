# The hardening that Debian's own builds get (dpkg-buildflags): checked
# buffer functions, stack protection, and relocations made read-only before
# the program starts. A program that reads whatever a server sends for days
# should have them too. Not for Windows, whose loader has its own.
# The sanitizers (and the fuzz targets, built with them) check buffers
# themselves and see less through the checked functions, so their builds go
# without.
option(VILLAGE_WATCH_HARDENING "compile and link with Debian's hardening flags" ON)
if(VILLAGE_WATCH_HARDENING AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND NOT VILLAGE_WATCH_FUZZ)
    # _FORTIFY_SOURCE does nothing without optimisation, and warns.
    add_compile_options(-fstack-protector-strong
        "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
