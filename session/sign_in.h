// A whole sign-in: the platform, the signed request and the game, in turn.
#pragma once

#include <string>

#include "cli/settings.h"
#include "http/http_client.h"
#include "session/game_login.h"

// The account a run signs in with. The password is kept here, apart from
// the sign-in form that the signed request empties, for signing in again.
struct account {
    std::string email;
    std::string password;
};

// A new client with the request limits of the settings.
http_client client_for(const settings& hosts);

struct sign_in_result {
    // The progress lines of every stage that ran, and the error and cause
    // of the one that failed.
    stage_report report;
    std::string game_cookie;
};

// The three stages on a new client, so that every sign-in goes out as the
// first one of a run does, with nothing of an earlier request. Its lookups
// go through names, the run's resolver, whose bound holds for all the
// run's clients.
sign_in_result sign_in(const account& who, const settings& hosts, const resolver& names);
