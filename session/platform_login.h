// The first stage of a sign-in: the account's e-mail address and password
// to the platform, for its session cookie and the member id in it.
#pragma once

#include <string>

#include "cli/settings.h"
#include "http/http_client.h"
#include "session/stage_report.h"

struct platform_result {
    stage_report report;
    std::string session_cookie, member_id;
};

platform_result platform_login(const form_fields& fields, http_client& client,
                               const settings& hosts);
