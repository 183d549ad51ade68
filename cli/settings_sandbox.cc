// The settings of the program built for the stand-in world: the loopback
// hosts of the build, written with http:// as the world speaks plain HTTP
// unless started with --tls, each replaceable from the environment, so that
// the world can run on whatever ports are free and two runs can share a
// machine. The real program never reads its hosts from the environment.
#include "cli/settings.h"

#include <cstdlib>

namespace {

std::string from_environment(const char* name, const char* build_value)
{
    const char* value = std::getenv(name);
    return value && *value ? value : build_value;
}

} // namespace

settings build_settings()
{
    settings s;
    s.platform_host = from_environment("VILLAGE_WATCH_PLATFORM_HOST", PLATFORM_HOST);
    s.game_interface_host =
        from_environment("VILLAGE_WATCH_GAME_INTERFACE_HOST", GAME_INTERFACE_HOST);
    s.game_world_host = from_environment("VILLAGE_WATCH_GAME_WORLD_HOST", GAME_WORLD_HOST);
    s.game_domain = GAME_DOMAIN;
    s.version = VILLAGE_WATCH_VERSION;
    s.renew_min_pause_seconds = RENEW_MIN_PAUSE_SECONDS;
    s.network_timeout_ms = NETWORK_TIMEOUT_SECONDS * 1000;
    s.body_limit_bytes = BODY_LIMIT_BYTES;
    s.environment = [](const char* name) -> const char* { return std::getenv(name); };
    // Lets the tests see a stalled server give up within a second or two.
    int seconds = std::atoi(from_environment("VILLAGE_WATCH_NETWORK_TIMEOUT_SECONDS", "0").c_str());
    if (seconds > 0)
        s.network_timeout_ms = seconds * 1000;
    return s;
}
