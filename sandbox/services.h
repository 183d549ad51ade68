// The three services behind the three ports. Each takes one request and
// builds its answer; none of them touches a socket.
#pragma once

#include "sandbox/options.h"
#include "sandbox/request.h"
#include "sandbox/response.h"
#include "sandbox/state.h"

http_response platform_answer(const http_request& request, sandbox_state& state,
                              const sandbox_settings& settings);

http_response proxy_answer(const http_request& request, sandbox_state& state,
                           const sandbox_settings& settings);

http_response world_answer(const http_request& request, sandbox_state& state,
                           const sandbox_settings& settings);
