// The last stage of a sign-in: the signed login to the game's world, for
// the game session's cookie.
#pragma once

#include <string>

#include "cli/settings.h"
#include "http/http_client.h"
#include "session/signed_request.h"
#include "session/stage_report.h"

struct game_result {
    stage_report report;
    std::string game_cookie;
};

game_result game_login(const signed_login& login, http_client& client, const settings& hosts);
