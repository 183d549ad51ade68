// The TLS layer over a stand-in stream: what the server would send is
// given by the stand-in, call by call, on every platform's back-end.
#include <gtest/gtest.h>

#include <string>

#include "http/tls.h"

namespace {

// A stream that takes whatever is sent and answers each receive with the
// next of its pieces; after the last, it fails as its deadline passing
// would, or ends.
struct stand_in {
    std::vector<std::string> pieces;
    bool ends = false;
    std::size_t next = 0;
    int receives = 0;
    std::string sent;
};

bool stand_in_send(void* state, const char* bytes, std::size_t size, request_deadline,
                   request_failure&)
{
    static_cast<stand_in*>(state)->sent.append(bytes, size);
    return true;
}

std::size_t stand_in_receive(void* state, char* into, std::size_t room, request_deadline,
                             request_failure& failure)
{
    stand_in& s = *static_cast<stand_in*>(state);
    ++s.receives;
    if (s.next == s.pieces.size()) {
        if (!s.ends)
            failure = failure_timeout;
        return 0;
    }
    std::string& piece = s.pieces[s.next];
    std::size_t got = std::min(room, piece.size());
    piece.copy(into, got);
    piece.erase(0, got);
    if (piece.empty())
        ++s.next;
    return got;
}

tls_status handshake_over(stand_in& s)
{
    std::string error;
    std::shared_ptr<tls_context> context = tls_new_context("", error);
    EXPECT_TRUE(context) << error;
    if (!context)
        return tls_done;
    tls_stream* stream = nullptr;
    std::string issuer, issuer_address;
    tls_status status = tls_connect(*context, byte_stream{stand_in_send, stand_in_receive, &s},
                                    "example.test", 443,
                                    std::chrono::steady_clock::now() + std::chrono::seconds(60),
                                    stream, issuer, issuer_address);
    EXPECT_EQ(stream, nullptr);
    tls_close(stream, std::chrono::steady_clock::now());
    return status;
}

} // namespace

TEST(tls_stream, the_stream_below_decides_how_a_handshake_ends)
{
    // HelloRequest records in the clear, as many as a server cares to send
    // (here a thousand before the stand-in fails): a server that would start
    // a handshake anew is refused at once, not read until the deadline.
    const std::string hello_request("\x16\x03\x03\x00\x04\x00\x00\x00\x00", 9);
    std::string flood;
    for (int i = 0; i < 100; ++i)
        flood += hello_request;
    struct {
        const char* name;
        std::vector<std::string> pieces;
        bool ends;
        tls_status status;
        int most_receives;
    } cases[] = {
        {"time runs out", {}, false, tls_timed_out, 1},
        {"the stream ends", {}, true, tls_handshake_failed, 1},
        {"an alert, not TLS", {std::string("\x15\x03\x03\x00\x02\x02\x28", 7)}, true,
         tls_handshake_failed, 2},
        {"HelloRequests without end", std::vector<std::string>(10, flood), false,
         tls_handshake_failed, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        stand_in s;
        s.pieces = c.pieces;
        s.ends = c.ends;
        EXPECT_EQ(handshake_over(s), c.status);
        // The client's hello went out through the stream, and nothing was
        // asked of it after what ended the handshake.
        ASSERT_GE(s.sent.size(), 5u);
        EXPECT_EQ(s.sent[0], '\x16');
        EXPECT_LE(s.receives, c.most_receives);
    }
}
