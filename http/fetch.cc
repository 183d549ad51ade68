#include "http/exchange.h"
#include "http/percent.h"

std::int32_t fetch(const std::string& url, const std::string& request_body, http_client& client)
{
    connection c;
    response_dialect dialect = dialect_plain;
    if (send_request(client, url, request_body, c, dialect))
        receive_response(c, dialect, client);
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
