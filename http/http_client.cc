#include "http/http_client.h"

void reset(http_client& client)
{
    client.mode = mode_auto;
    // A response far larger than a page leaves its memory behind: give it
    // back rather than hold it for the rest of the run.
    if (client.body.capacity() > (4u << 20))
        std::string().swap(client.body);
    else
        client.body.clear();
    client.header_values.clear();
    client.headers.clear();
    client.request_headers.clear();
    client.failure = failure_none;
}
