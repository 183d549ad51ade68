// Signing in again when the game session has ended, for a watcher that
// runs unattended.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "http/http_client.h"
#include "cli/settings.h"
#include "session/stages.h"

// The pause after the given number of failed renewals in a row (1 or
// more): the interval, but at least min_pause, doubling with each failure
// up to 30 minutes; never shorter than the first pause.
std::int32_t renewal_pause(int failures, std::int32_t interval, std::int32_t min_pause);

// Polls as poll_village does, but after renew_after polls in a row whose
// page came without any of the fields it signs in again, and keeps trying
// until that succeeds; then polling goes on at once. Polls that failed
// before a response head neither count nor break the row. A renew_after of
// 0 never signs in again. Returns the exit status of the run, as
// poll_village does.
int poll_and_renew(const account& who, std::int32_t renew_after, http_client& client,
                   std::string game_cookie, std::int32_t interval, const settings& hosts,
                   std::ostream& out, long long max_polls = -1);
