#include "sandbox/response.h"

#include "sandbox/waiting.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif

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

std::string serialize_response(const http_response& response)
{
    std::string text =
        "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    text += "Server: sandbox\r\n";
    for (const header_field& h : response.headers)
        text += h.name + ": " + h.value + "\r\n";
    text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    text += response.body;
    return text;
}

bool send_all(int fd, int stop_fd, int timeout_seconds, const std::string& data)
{
    clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(timeout_seconds);
    std::string::size_type sent = 0;
    while (sent < data.size()) {
        wait_outcome waited = wait_for(fd, POLLOUT, stop_fd, deadline);
        if (waited == wait_give_up)
            return false;
        if (waited == wait_again)
            continue;
        // Non-blocking per call, so one send never waits past the deadline.
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::string::size_type>(n);
    }
    return true;
}
