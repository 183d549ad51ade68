# The C++ runtime (libstdc++, libgcc) linked into the programs, as the
# Windows build does. Loaded as shared libraries, it and the libm it pulls
# in cost a run about 1.2 MB of resident memory (their symbol tables, the
# relocations of their data, the start of iostreams) for the few parts the
# program uses; linked in, only those parts come. OpenSSL and the C library
# stay shared, so their security updates reach the program without a
# rebuild; the runtime's need one. Sanitized builds keep the shared runtime
# that their own libraries hook into.
option(VILLAGE_WATCH_STATIC_RUNTIME "link the C++ runtime into the programs" ON)
set(watcher_runtime_link_options "")
if(VILLAGE_WATCH_STATIC_RUNTIME AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND NOT VILLAGE_WATCH_FUZZ)
    # --as-needed drops libm, which nothing but the shared runtime needs.
    set(watcher_runtime_link_options -static-libstdc++ -static-libgcc -Wl,--as-needed)
endif()
