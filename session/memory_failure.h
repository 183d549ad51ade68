// An answer too large for the memory there is: the stage or poll that asked
// for it fails as one whose answer held nothing would, and the run goes on.
#pragma once

#include <new>
#include <string>

#include "cli/settings.h"
#include "http/http_client.h"
#include "session/diagnostics.h"
#include "session/stage_texts.h"

// Runs work(); false when memory ran out in it, with the client reset so
// that what it held of the answer is given back.
template <typename work_type>
bool fits_in_memory(http_client& client, work_type&& work)
{
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
        reset(client);
        return false;
    }
}

// The request a stage has under way, for the cause line when memory runs
// out in it.
struct request_at {
    stage which;
    std::string url;
};

// Runs a stage's requests, work(result, at), which keeps at on the request
// under way; when memory runs out, nothing of the half-filled result is
// kept: the stage fails with that request's cause and error line.
template <typename result_type, typename work_type>
result_type run_stage(request_at at, http_client& client, const settings& hosts, work_type&& work)
{
    result_type result;
    if (fits_in_memory(client, [&] { work(result, at); }))
        return result;
    result = result_type();
    result.report.cause = memory_cause(at.which, at.url);
    result.report.error = error_line(at.which, hosts);
    return result;
}
