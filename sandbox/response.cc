/*
 * Builds the answers handlers return and turns them into wire text. html_response wraps a title
 * and inner markup in a fixed UTF-8 HTML page and sets the status, reason, one Content-Type header
 * and the log note; the 404 and 400 answers are fixed calls to it. serialize_response writes the
 * status line, a Server line and the handler's headers in their order, then frames the body either
 * with Content-Length or, through chunked, as a chunked body, and always ends the head with
 * Connection: close.
 */
#include "sandbox/response.h"

#include <cstdio>

http_response html_response(int status, const std::string& reason, const std::string& title,
                            const std::string& inner_markup, const std::string& note)
{
    http_response response;
    response.status = status;
    response.reason = reason;
    response.headers.push_back({"Content-Type", "text/html; charset=UTF-8"});
    response.body =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n<title>" + title +
        "</title>\n</head>\n<body>\n" + inner_markup + "\n</body>\n</html>\n";
    response.note = note;
    return response;
}

http_response not_found_response()
{
    return html_response(404, "Not Found", "not found", "<p>No such page.</p>", "no such page");
}

http_response bad_request_response()
{
    return html_response(400, "Bad Request", "bad request", "<p>Bad request.</p>", "bad request");
}

namespace {

// Cuts the body into chunks of at most chunk_bytes, each led by its size in hex, and ends with the
// zero-size chunk; a 10-byte body with chunk_bytes 4 gives chunks sized 4, 4 and 2, then
// "0\r\n\r\n". An empty body gives only the last chunk. It is called only with chunk_bytes above
// 0, since 0 would never move the position.
std::string chunked(const std::string& body, std::size_t chunk_bytes)
{
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += chunk_bytes) {
        std::string piece = body.substr(at, chunk_bytes);
        char size[24];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

std::string serialize_response(const http_response& response, std::size_t chunk_bytes)
{
    std::string text =
        "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    text += "Server: sandbox\r\n";
    for (const header_field& h : response.headers)
        text += h.name + ": " + h.value + "\r\n";
    if (chunk_bytes > 0) {
        text += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        return text + chunked(response.body, chunk_bytes);
    }
    text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    text += response.body;
    return text;
}
