// The hosts the program signs in to. They are fixed for a build; the
// stages take them as a value so that tests can point a run elsewhere.
#pragma once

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
};

// The hosts and the version this program was built with.
settings build_settings();
