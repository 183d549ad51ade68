// A poll: the village page fetched once and its five amounts read.
#pragma once

#include <string>

#include "cli/settings.h"
#include "http/http_client.h"
#include "session/reading.h"

// The reading of the page, its time left for the watch to set.
village_reading poll_once(http_client& client, const std::string& game_cookie,
                          const settings& hosts);
