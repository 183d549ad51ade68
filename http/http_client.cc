#include "http/http_client.h"

#include "http/heap.h"
#include "http/tls.h"

namespace {

// Above this much held by the last response, reset gives the memory back.
const std::size_t large_response = 4u << 20;

// What the response fields hold, roughly: enough to tell a flood from a page.
std::size_t held(const http_client& client)
{
    std::size_t bytes = client.body.capacity();
    for (header_value_map::const_iterator f = client.header_values.begin();
         f != client.header_values.end() && bytes <= large_response; ++f) {
        bytes += 2 * (f->first.capacity() + 128);
        for (const std::string& value : f->second)
            bytes += 2 * (value.capacity() + 32);
    }
    return bytes;
}

} // namespace

void reset(http_client& client)
{
    bool large = held(client) > large_response;
    client.mode = mode_auto;
    // A response far larger than a page leaves its memory behind: give it
    // back rather than hold it for the rest of the run.
    if (large)
        std::string().swap(client.body);
    else
        client.body.clear();
    client.header_values.clear();
    client.headers.clear();
    client.request_headers.clear();
    client.missing_issuer.clear();
    client.proxy_address.clear();
    client.proxy_status = 0;
    client.proxy_reason.clear();
    client.proxy_credentials = false;
    client.failure = failure_none;
    if (large)
        give_back_free_memory();
}

std::shared_ptr<tls_context> new_tls_context(const std::string& ca_file, std::string& error)
{
    return tls_new_context(ca_file, error);
}

std::string tls_library_name()
{
    return tls_library();
}
