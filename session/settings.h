// The hosts the program signs in to. They are fixed for a build; the
// stages take them as a value so that tests can point a run elsewhere.
#pragma once

#include <string>

struct settings {
    std::string platform_host;
    std::string game_interface_host;
    std::string game_world_host;
    std::string game_domain;
    // The program's version, shown with the hosts by --version.
    std::string version;
};

// The hosts and the version this program was built with.
settings build_settings();
