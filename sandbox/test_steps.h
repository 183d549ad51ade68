// For the tests: each step of the watcher's way in, done the way the
// watcher does it, on raw requests. A step returns an empty value when the
// sandbox does not give what the next step needs.
#pragma once

#include <string>

#include "sandbox/test_client.h"

extern const char* const test_email;
extern const char* const test_password;
extern const char* const test_interface;
extern const char* const test_agent;

struct village_numbers {
    bool found = false;
    long long wood = 0;
    long long stone = 0;
    long long iron = 0;
    long long rice = 0;
    long long population = 0;
};

struct game_triple {
    std::string p;
    std::string ts;
    std::string cd;
};

// The header the proxy needs on every request.
extern const header_list platform_io;

// Framed so the watcher can read it: an answer came, its head lines end in
// CRLF and Content-Length matches the body.
bool framed(const raw_response& response);

// Set-Cookie headers in any letter case, so a misspelt one is not missed.
int set_cookie_count_any_case(const raw_response& response);

// text with the first occurrence of from replaced; unchanged without one.
std::string replace_once(std::string text, const std::string& from, const std::string& to);

// The sign-in form body, every value in the watcher's lower-case escapes.
std::string login_body(const std::string& email, const std::string& password);

// The Cookie header the watcher builds from Set-Cookie values: the first
// "; "-cut piece of each, semicolon kept, joined with nothing between.
std::string cookie_from(const raw_response& response);

// Signs in with the test account; the Cookie header for the platform.
std::string sign_in(const sandbox_process& box);

raw_response app_page(const sandbox_process& box, const std::string& cookie);

// Signs in and reads the raw token off the app page.
std::string app_token(const sandbox_process& box);

// The "st" value as written in the app page's iframe, still escaped.
std::string iframe_token(const std::string& page);

// The query of the signed makeRequest for that raw token.
std::string make_request_query(const std::string& raw_token);

raw_response make_request(const sandbox_process& box, const std::string& query,
                          const header_list& headers);

// p, ts and cd from a proxy answer; false when they are not all there.
bool read_triple(const std::string& answer, game_triple& triple);

std::string world_login_target(const game_triple& triple);

raw_response world_login(const sandbox_process& box, const std::string& target,
                         const std::string& agent);

raw_response village(const sandbox_process& box, const std::string& cookie,
                     const std::string& agent);

village_numbers read_village(const std::string& page);

// All of the above in turn; the "SSID=...;" piece for the village page.
std::string enter_world(const sandbox_process& box);
