// The response received from a loopback server, in whatever pieces the
// connection brings, against the parser fed the same bytes whole: over
// every kind of answer and end, both give the same head, body and failure.
#include <gtest/gtest.h>

#include "http/http_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/parsing.h"

namespace {

parsed_response by_pieces(const std::string& url, const request_limits& limits)
{
    http_client client;
    client.limits = limits;
    fetch(url, "", client);
    return response_of(client);
}

std::string lines_of(std::size_t bytes, std::size_t line)
{
    std::string text;
    while (text.size() < bytes)
        text += std::string(line - 1, static_cast<char>('a' + text.size() % 26)) + "\n";
    return text;
}

// How long a stalled answer is waited for: long enough for the bytes before
// the stall to come through on a loaded machine and under Wine, so it is
// tried at the default bound alone.
const int stall_ms = 1500;

} // namespace

TEST(reading, pieces_give_what_the_whole_gives)
{
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const std::string nul("\0", 1);
    const std::string answers[] = {
        "",
        "HTTP/1.1 200 OK",
        status,
        status + "A: 1\r\nB:2\n\r\nbody\r\nline two\n",
        status + "A: 1\r\nB: 2\r\n\r\nno line end at the end",
        "HTTP/1.1 404 Not Found\nX: 1\nNo colon\n\nlf\nonly\n",
        status + "A: 1" + nul + "B: 2\r\n\r\nx" + nul + "y" + nul,
        status + "A: 1\r\nB: cut sho",
        status + "A: 1\r\r\n\r\r\n\r\nbody",
        status + "\r\n" + lines_of(200000, 97),
        status + "\r\n" + std::string(150000, 'L'),
        status + "\r\n" + std::string(100000, '\n'),
        status + "\r\n" + std::string(70000, '\0') + "end",
        status + "Set-Cookie: " + std::string(70000, 'c') + "\r\n\r\nafter a long head line",
    };
    struct {
        const char* name;
        std::vector<server_step> end;
        int timeout_ms;
        request_failure stream_end;
    } ends[] = {
        {"close", {close_step()}, 5000, failure_none},
        {"reset", {pause_step(50), reset_step()}, 5000, failure_none},
        {"stall", {stall_step()}, stall_ms, failure_timeout},
    };
    for (const std::string& answer : answers) {
        std::size_t head_size = answer.find("\n\r\n");
        // The bound at its default, well inside the head, right at its end,
        // inside the body and right at the body's end.
        std::vector<std::size_t> bounds = {test_limits.body_bytes, 40, 150, 1000};
        if (head_size != std::string::npos)
            bounds.push_back(head_size + 3 + 64 * 4);
        bounds.push_back(answer.size() > 200 ? answer.size() - 100 : answer.size());
        for (std::size_t bound : bounds) {
            for (const auto& e : ends) {
                // A reset throws away what the peer has not taken yet, so
                // only short answers surely arrive whole before it; the
                // long ones are about pieces, not ends.
                if (answer.size() > 1000 && e.end.front().kind != server_step::close_now)
                    continue;
                if (e.end.front().kind == server_step::stall && bound != bounds.front())
                    continue;
                std::vector<server_step> script = {send_step(answer)};
                script.insert(script.end(), e.end.begin(), e.end.end());
                const request_limits limits = {e.timeout_ms, bound, bound};
                loopback_server server({script});
                parsed_response expected =
                    parse_in_pieces(answer, dialect_plain, limits, answer.size(), e.stream_end);
                parsed_response got = by_pieces(server.url("/"), limits);
                std::string what = answer.substr(0, 40) + "... of " +
                                   std::to_string(answer.size()) + " bytes, bound " +
                                   std::to_string(bound) + ", then " + e.name;
                EXPECT_EQ(got.status, expected.status) << what;
                EXPECT_EQ(got.headers, expected.headers) << what;
                EXPECT_EQ(got.header_values, expected.header_values) << what;
                EXPECT_EQ(got.body, expected.body) << what;
                EXPECT_EQ(got.failure, expected.failure) << what;
            }
        }
    }
}
