// The four stages of a run, in the order they run. Each stage that can fail
// has written its error line when it returns false.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "http/http_client.h"
#include "session/settings.h"

// The values the gadget proxy signs for the game login.
struct signed_login {
    std::string p, ts, cd;
};

bool platform_login(const form_fields& fields, http_client& client, const settings& hosts,
                    std::ostream& out, std::string& session_cookie, std::string& member_id);

bool signed_request(const std::string& session_cookie, const std::string& member_id,
                    form_fields& fields, http_client& client, const settings& hosts,
                    std::ostream& out, signed_login& login);

bool game_login(const signed_login& login, std::int32_t interval, http_client& client,
                const settings& hosts, std::ostream& out, std::string& game_cookie);

// Polls until the process is stopped; with a negative interval it polls
// once and returns. Tests may cap the number of polls with max_polls. A
// report line that cannot be written is told on err; when the reader has
// gone, polling stops. Returns the exit status of the run: 1 when the
// reader has gone or the single poll's line was not written, else 0.
int poll_village(http_client& client, const std::string& game_cookie, std::int32_t interval,
                 const settings& hosts, std::ostream& out, std::ostream& err,
                 long long max_polls = -1);

// The browser identification sent to the game.
extern const char* const user_agent;
