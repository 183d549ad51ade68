// The hosts the program signs in to and the bounds of its requests. They
// are fixed for a build; the stages take them as a value so that tests can
// point a run elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct settings {
    std::string platform_host;
    std::string game_interface_host;
    std::string game_world_host;
    std::string game_domain;
    // The program's version, shown with the hosts by --version.
    std::string version;
    // The shortest pause between two attempts to sign in again; a build
    // against the stand-in world shortens it so that tests run in seconds.
    std::int32_t renew_min_pause_seconds = 30;
    // The deadline of each request as a whole, and the bound of a response
    // head and of its body, each on its own.
    int network_timeout_ms = 0;
    std::size_t body_limit_bytes = 0;
    // A PEM file of roots trusted beside the system's for https:// hosts
    // (--ca-file); empty: the system's alone.
    std::string ca_file;
};

// The hosts, the bounds and the version this program was built with.
settings build_settings();
