// The four stages of a run, in the order they run. Each stage that can fail
// has written its error line when it returns false.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "http/http_client.h"
#include "console/line_output.h"
#include "cli/settings.h"

// The values the gadget proxy signs for the game login.
struct signed_login {
    std::string p, ts, cd;
};

// The account a run signs in with. The password is kept here, apart from
// the sign-in form that the signed request empties, for signing in again.
struct account {
    std::string email;
    std::string password;
};

// The three sign-in stages in turn: platform, signed request and game.
bool sign_in(const account& who, std::int32_t interval, http_client& client,
             const settings& hosts, std::ostream& out, std::string& game_cookie);

bool platform_login(const form_fields& fields, http_client& client, const settings& hosts,
                    std::ostream& out, std::string& session_cookie, std::string& member_id);

bool signed_request(const std::string& session_cookie, const std::string& member_id,
                    form_fields& fields, http_client& client, const settings& hosts,
                    std::ostream& out, signed_login& login);

bool game_login(const signed_login& login, std::int32_t interval, http_client& client,
                const settings& hosts, std::ostream& out, std::string& game_cookie);

// What one poll brought back.
enum poll_outcome {
    poll_fields,    // the page showed at least one of the five fields
    poll_no_fields, // a page came, its head read to the end, but showed none
    poll_no_page,   // the request failed before the end of a response head
};

// Fetches the village page once and writes its report line, with a time
// never before last_time, which it moves on to the time written. The line
// goes out whole or not at all; written tells which, and a line that did
// not go out is told on standard error.
poll_outcome poll_once(http_client& client, const std::string& game_cookie,
                       const settings& hosts, std::ostream& out, std::int64_t& last_time,
                       line_status& written);

// The exit status of the run after a report line, or -1 to poll on: 1 when
// the reader has gone, or when the single poll of a negative interval
// could not write its line.
int status_after_line(line_status written, std::int32_t interval);

// Polls until the process is stopped or the reader of standard output has
// gone; with a negative interval it polls once and returns. Tests may cap
// the number of polls with max_polls. Returns the exit status of the run.
int poll_village(http_client& client, const std::string& game_cookie, std::int32_t interval,
                 const settings& hosts, std::ostream& out, long long max_polls = -1);

// The browser identification sent to the game.
extern const char* const user_agent;
