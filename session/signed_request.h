// The second stage of a sign-in: the application page's game frame names
// the gadget proxy, which signs the game login for the member.
#pragma once

#include <string>

#include "cli/settings.h"
#include "http/http_client.h"
#include "session/stage_report.h"

// The values the gadget proxy signs for the game login.
struct signed_login {
    std::string p, ts, cd;
};

struct signed_result {
    stage_report report;
    signed_login login;
};

// Empties fields, the sign-in form with the password in it, before the
// request to the proxy, and fills it with that request's.
signed_result signed_request(const std::string& session_cookie, const std::string& member_id,
                             form_fields& fields, http_client& client, const settings& hosts);
