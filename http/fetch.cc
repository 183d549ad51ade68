#include <algorithm>
#include <cstdlib>

#include "http/chunked.h"
#include "http/exchange.h"
#include "http/percent.h"

namespace {

std::string lower_case(std::string text)
{
    for (char& b : text)
        b = static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
    return text;
}

// Header names are case-insensitive: some servers write them in lower case.
bool chunked(const http_client& client)
{
    for (const auto& header : client.headers)
        if (lower_case(header.first) == "transfer-encoding" &&
            lower_case(header.second).find("chunked") != std::string::npos)
            return true;
    return false;
}

// Undoes the chunked coding of the body appended from start on, so that no
// stage sees chunk sizes. Plain responses keep their bytes as they came.
void decode_body(http_client& client, std::size_t start)
{
    if (start == 0) {
        decode_chunked(client.body);
        return;
    }
    std::string appended = client.body.substr(start);
    decode_chunked(appended);
    client.body.replace(start, std::string::npos, appended);
}

} // namespace

std::int32_t fetch(const std::string& url, const std::string& request_body, http_client& client)
{
    connection c;
    const std::size_t before = client.body.size();
    send_request(client, url, request_body, c);
    unsigned long long announced = 0;
    bool has_length = false;
    // The body is held to a bound so that an endless answer cannot fill
    // memory; what came before the bound is kept.
    if (is_open(c)) {
        // An announced length sizes the body at once, so that no copy of a
        // growing body stands beside it. It only reserves room: the read
        // still runs to the end of the stream, held to the bound.
        header_map::const_iterator length = client.headers.find("Content-Length");
        if (length != client.headers.end()) {
            announced = std::strtoull(length->second.c_str(), nullptr, 10);
            has_length = true;
            std::size_t bound = client.limits.body_bytes;
            std::size_t room = bound - std::min(bound, client.body.size());
            if (announced > 0)
                client.body.reserve(client.body.size() +
                                    static_cast<std::size_t>(std::min<unsigned long long>(announced, room)));
        }
        take_rest(c, client.body, client.limits.body_bytes);
        if (c.secure && chunked(client))
            decode_body(client, before);
    }
    // The body is read to the end of the connection all the same: only the
    // cause differs when the whole announced body had come.
    if (c.failure == failure_timeout)
        client.failure = has_length && client.body.size() - before >= announced
                             ? failure_kept_open
                             : failure_timeout;
    else if (c.failure != failure_none)
        client.failure = c.failure;
    return static_cast<std::int32_t>(client.body.size());
}

std::int32_t post_form(const std::string& url, http_client& client, const form_fields& fields)
{
    std::string text;
    for (form_fields::const_iterator f = fields.begin(); f != fields.end(); ++f) {
        if (!text.empty())
            text += "&";
        text += f->first + "=" + url_encode(f->second);
    }
    return fetch(url, text, client);
}
