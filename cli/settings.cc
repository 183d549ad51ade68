/*
 * Fills the settings from values fixed when the program was built; hosts never come from the
 * environment, and only the proxy variables are read later, through std::getenv.
 */
#include "cli/settings.h"

#include <cstdlib>

settings build_settings()
{
    settings s;
    s.platform_host = PLATFORM_HOST;
    s.game_interface_host = GAME_INTERFACE_HOST;
    s.game_world_host = GAME_WORLD_HOST;
    s.game_domain = GAME_DOMAIN;
    s.version = VILLAGE_WATCH_VERSION;
    s.renew_min_pause_seconds = RENEW_MIN_PAUSE_SECONDS;
    // The build gives seconds, while network_timeout_ms holds each request's deadline in
    // milliseconds.
    s.network_timeout_ms = NETWORK_TIMEOUT_SECONDS * 1000;
    s.body_limit_bytes = BODY_LIMIT_BYTES;
    s.environment = [](const char* name) -> const char* { return std::getenv(name); };
    return s;
}
