// What the command line can change about the stand-in world.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct sandbox_settings {
    // The address all three services listen on, IPv4 or IPv6.
    std::string listen_address = "127.0.0.1";
    int platform_port = 23801;
    int proxy_port = 23802;
    int world_port = 23803;
    // Only ever written into URLs; nothing listens there.
    std::string interface_host = "mixi.3gokushi.jp";
    std::size_t page_bytes = 0;
    int read_timeout_seconds = 10;
    // With a certificate and its key, every service speaks TLS only.
    std::string tls_certificate;
    std::string tls_key;
    // More than 0: answers go out chunked, in chunks of this many bytes.
    std::size_t chunk_bytes = 0;
    // Ends: 0 means never. A game session ends after session_polls village
    // pages; after maintenance_after pages in all, every game session ends
    // and the game sign-in sets no cookie for maintenance_seconds; after
    // platform_down_after pages, the platform's sign-in sets no cookie for
    // platform_down_seconds.
    long long session_polls = 0;
    long long maintenance_after = 0;
    long long maintenance_seconds = 0;
    long long platform_down_after = 0;
    long long platform_down_seconds = 0;
    // The village page of a live session shows none of the fields, as a
    // page the game has changed would.
    bool no_fields = false;
    // The platform's sign-in deletes the session cookie before it sets the
    // new one, as many web applications replace a cookie.
    bool delete_then_set = false;
    // E-mail address and password of each account the platform knows; all
    // play the same village. The first has no blank in its password, so
    // that it can be typed at the watcher's prompt; the second is the one
    // the tests have always used.
    std::vector<std::pair<std::string, std::string>> accounts = {
        {"player@example.com", "village7"}, {"watcher@example.com", "s3cret pass"}};
    // One line per request goes to log_path, verbose or not.
    std::string log_path;
    std::FILE* log_file = nullptr; // opened by main

    bool verbose = false;
    bool help = false;
};

extern const char* const sandbox_usage;

// "https://" when the services speak TLS, "http://" otherwise.
const char* service_scheme(const sandbox_settings& settings);

// The listening address as a URL names it: an IPv6 address in brackets.
std::string service_host(const sandbox_settings& settings);

// Fills settings from the arguments after the program name. On a word it
// does not know or a value it cannot use, returns false and says why.
bool parse_options(const std::vector<std::string>& args, sandbox_settings& settings,
                   std::string& error);
