// The hosts the program signs in to and the bounds of its requests. They
// are fixed for a build; the stages take them as a value so that tests can
// point a run elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "http/proxy.h"

// Defined by the TLS layer (http/tls.h); the settings only carry it.
struct tls_context;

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
    // The trust of https:// hosts (the system's roots, and those of
    // --ca-file) and the TLS sessions to resume: made once by the run and
    // shared by every connection record of it. Null: each record makes its
    // own, with the system's roots alone.
    std::shared_ptr<tls_context> tls;
    // Where the run reads the proxy variables: std::getenv in the programs,
    // none (null) unless a test gives its own.
    const char* (*environment)(const char*) = nullptr;
    // The proxies the run was told of, by the options and the environment.
    proxy_rules proxies;
    // The time by which cookies expire, in seconds since 1970; none: the
    // computer's clock. Tests give their own.
    std::int64_t (*cookie_clock)() = nullptr;
};

// The hosts, the bounds and the version this program was built with.
settings build_settings();
