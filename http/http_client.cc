#include "http/http_client.h"

void reset(http_client& client)
{
    client.mode = mode_auto;
    client.body.clear();
    client.header_values.clear();
    client.headers.clear();
    client.request_headers.clear();
    client.failure = failure_none;
}
