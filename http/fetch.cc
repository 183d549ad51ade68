#include "http/http_client.h"
#include "http/limits.h"
#include "http/percent.h"
#include "http/transport.h"

std::int32_t fetch(const std::string& url, const std::string& request_body, http_client& client)
{
    int sock = -1;
    send_request(client, url, request_body, sock);
    // The body is held to a bound so that an endless answer cannot fill
    // memory; what came before the bound is kept.
    while (sock != -1) {
        if (client.body.size() >= body_limit_bytes) {
            close_socket(sock);
            break;
        }
        client.body += read_raw_line(sock, body_limit_bytes - client.body.size());
    }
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
