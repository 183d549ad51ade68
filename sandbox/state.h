// What the three services remember between requests: the sessions, tokens
// and logins they handed out. All three listener threads share it.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "sandbox/options.h"

// The member id of every account (sandbox_settings::accounts): one
// village. It is text, so its leading zeros survive.
extern const char* const account_member_id;
extern const char* const app_id;

// What the proxy hands out for one game login.
struct game_login {
    std::string p;
    std::string ts;
    std::string cd;
};

struct sandbox_state {
    std::mutex lock;
    std::mt19937_64 random;
    std::chrono::steady_clock::time_point started;
    std::map<std::string, std::string> session_tokens; // BF_SESSION value -> raw token
    std::set<std::string> tokens;
    std::set<std::string> issued_p;
    std::set<std::string> game_logins; // "ts cd p"
    std::map<std::string, long long> world_sessions; // SSID value -> village pages shown
    long long village_pages = 0; // shown with the amounts, over the whole world
    std::chrono::steady_clock::time_point maintenance_until;
    std::chrono::steady_clock::time_point platform_down_until;
};

// Seeds the generator and starts the clock the village amounts grow by.
void start_state(sandbox_state& state);

long long seconds_since_start(sandbox_state& state);

std::string random_hex(sandbox_state& state, int digits);

// A new platform session for the test account, with its own app token.
// Returns the BF_SESSION value.
std::string issue_session(sandbox_state& state);

// The raw token issued with that session; false for an unknown session.
bool session_token(sandbox_state& state, const std::string& session, std::string& token);

bool token_issued(sandbox_state& state, const std::string& token);

// A fresh p/ts/cd triple, remembered as good for a world login.
game_login issue_game_login(sandbox_state& state);

bool game_login_issued(sandbox_state& state, const game_login& login);

// A new world session; returns the SSID value.
std::string issue_world_session(sandbox_state& state);

// Counts one village page shown to that session and applies the ends the
// settings ask for: the page that reaches a limit is still shown, the
// next one is not. False for a session unknown or already ended.
bool take_village_page(sandbox_state& state, const std::string& ssid,
                       const sandbox_settings& settings);

// While true the world's sign-in sets no cookie.
bool in_maintenance(sandbox_state& state);

// While true the platform's sign-in sets no cookie.
bool platform_down(sandbox_state& state);
