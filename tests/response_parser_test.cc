// The response parser over a buffer: every case fed whole, byte by byte and
// in pieces of a few bytes, which must all give the same response.
#include <gtest/gtest.h>

#include "tests/support/parsing.h"
#include "tests/support/test_limits.h"

namespace {

const std::string ok = "HTTP/1.1 200 OK\r\n";
const std::size_t npos = std::string::npos;

struct parse_case {
    const char* name;
    response_dialect dialect;
    std::string bytes;
    // The head and body bounds; 0: test_limits.
    std::size_t head_bound, body_bound;
    // How the stream ends after the bytes, if the parser still waits.
    request_failure stream_end;
    std::int32_t status;
    header_value_map header_values;
    std::string body;
    request_failure failure;
    // Where the head ends (npos: it does not), and the bytes taken in all.
    std::size_t head_end, taken;
};

const std::string example_four = "HTTP/1.1 302 Found\r\n"
                                 "Set-Cookie: s=1; path=/\r\n"
                                 "Location:/next\r\n"
                                 "Set-Cookie: t=2\r\n"
                                 "\r\n";
const std::string odd_lines = "HTTP/1.1 404 Not Found\n"
                              "Location:/next\n"
                              "X-A:  two\r\n"
                              "X-B:\n"
                              "No colon here\n"
                              " leading\n"
                              "X-T: tab\t \r\n"
                              "X-R: 1\n"
                              "X-R: 2\n"
                              "x-r: 3\n"
                              "\n";
// The same over HTTPS, less the line that begins with a blank, which
// fails there.
const std::string standard_odd_lines = [] {
    std::string lines = odd_lines;
    return lines.erase(lines.find(" leading\n"), 9);
}();
const char nul_head[] = "HTTP/1.1 200 OK\r\nA: 1\0B: 2\r\n\r\n";
const std::string nul_lines(nul_head, sizeof nul_head - 1);
const std::string flood = [] {
    std::string lines = "HTTP/1.1 200 OK\n";
    for (int i = 0; i < 5000; ++i)
        lines += ":\n";
    return lines;
}();
const std::string chunks = "3\r\n<p>\r\n4;x=y\r\nwood\r\n4\r\n</p>\r\n0\r\nT: 1\r\n\r\n";

std::vector<parse_case> cases()
{
    const request_failure none = failure_none, timeout = failure_timeout;
    const response_dialect plain = dialect_plain, standard = dialect_standard;
    return {
        // The head by its rules, alike in both dialects but for the case of
        // names, which the standard one takes as one.
        {"example four", plain, example_four + "BODY", 0, 0, none, 302,
         {{"Location", {"/next"}}, {"Set-Cookie", {"s=1; path=/", "t=2"}}}, "BODY", none,
         example_four.size(), example_four.size() + 4},
        {"head lines by their rules", plain, odd_lines + "body\r\n", 0, 0, none, 404,
         {{"Location", {"/next"}}, {"X-A", {" two"}}, {"X-B", {""}},
          {"No colon here", {"No colon here"}}, {" leading", {"leading"}}, {"X-T", {"tab\t "}},
          {"X-R", {"1", "2"}}, {"x-r", {"3"}}},
         "body\r\n", none, odd_lines.size(), odd_lines.size() + 6},
        {"names without case", standard, standard_odd_lines, 0, 0, none, 404,
         {{"Location", {"/next"}}, {"X-A", {" two"}}, {"X-B", {""}},
          {"No colon here", {"No colon here"}}, {"X-T", {"tab\t "}}, {"X-R", {"1", "2", "3"}}},
         "", none, standard_odd_lines.size(), standard_odd_lines.size()},
        {"NUL ends a head line, not a body one", plain, nul_lines + std::string("x\0y", 3), 0, 0,
         none, 200, {{"A", {"1"}}, {"B", {"2"}}}, std::string("x\0y", 3), none, nul_lines.size(),
         nul_lines.size() + 3},
        {"status line without a space", plain, "HTTP/1.1\r\nX: 1\r\n\r\nb", 0, 0, none, 0,
         {{"X", {"1"}}}, "b", none, 18, 19},
        {"a CR alone is no blank line", plain, ok + "A: 1\r\r\n\r\r\n\r\nbody", 0, 0, none, 200,
         {{"\r", {"\r"}}, {"A", {"1\r"}}}, "body", none, ok.size() + 12, ok.size() + 16},

        // Ends within the head: the plain dialect keeps whole lines, the
        // standard one nothing.
        {"nothing", plain, "", 0, 0, none, 0, {}, "", failure_closed_before_head, npos, 0},
        {"nothing before the deadline", plain, "", 0, 0, timeout, 0, {}, "", timeout, npos, 0},
        {"close in the status line", plain, "HTTP/1.1 200 OK", 0, 0, none, 0, {}, "",
         failure_closed_before_head, npos, 15},
        {"close after the status line", plain, ok, 0, 0, none, 200, {}, "",
         failure_closed_before_head, npos, ok.size()},
        {"close in a head line", plain, ok + "A: 1\r\nB: par", 0, 0, none, 200, {{"A", {"1"}}}, "",
         failure_closed_before_head, npos, ok.size() + 12},
        {"deadline in a head line", plain, ok + "A: 1\r\n", 0, 0, timeout, 200, {{"A", {"1"}}}, "",
         timeout, npos, ok.size() + 6},
        {"standard: close after the status line", standard, ok, 0, 0, none, 0, {}, "",
         failure_closed_before_head, npos, ok.size()},
        {"standard: no cookie from a head cut short", standard,
         ok + "Set-Cookie: SSID=1; path=/\r\nX: 1", 0, 0, none, 0, {}, "",
         failure_closed_before_head, npos, ok.size() + 32},

        // The head's bound, counted as stored.
        {"endless head line", plain, ok + "X: " + std::string(5000, 'h'), 1000, 0, none, 200,
         {{"X", {std::string(1000 - 16 - 64 - 3, 'h')}}}, "", failure_head_too_long, npos,
         ok.size() + 1000 - 16 - 64},
        {"standard: endless head line keeps nothing", standard, ok + "X: " + std::string(5000, 'h'),
         1000, 0, none, 0, {}, "", failure_head_too_long, npos, ok.size() + 1000 - 16 - 64},
        // Every stored line costs memory beyond its bytes; empty-named
        // lines must not pass the bound by being short.
        {"flood of tiny head lines", plain, flood, 6400, 0, none, 200,
         {{"", std::vector<std::string>(96, "")}}, "", failure_head_too_long, npos,
         16 + 2 * 96},
        // The bound leaves room for the blank line's CR alone: that is no
        // blank line, and its LF must not turn up as the first body byte.
        {"head cut at its blank line", plain, "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody",
         16 + 64 + 5 + 64 + 1, 0, none, 200, {{"A", {"1"}}}, "", failure_head_too_long, npos, 23},
        {"a line without colon cut to the room", plain, ok + std::string(300, 'n') + "\n", 300, 0,
         none, 200, {{std::string(78, 'n'), {std::string(78, 'n')}}}, "", failure_head_too_long,
         npos, ok.size() + 300 - 16 - 64},

        // The plain body: every byte to the close, within its bound.
        {"plain: chunks kept as they came", plain, ok + "Transfer-Encoding: chunked\r\n\r\n" + chunks,
         0, 0, none, 200, {{"Transfer-Encoding", {"chunked"}}}, chunks, none, ok.size() + 30,
         ok.size() + 30 + chunks.size()},
        {"plain: Content-Length does not end the body", plain,
         ok + "Content-Length: 2\r\n\r\nabcd", 0, 0, none, 200, {{"Content-Length", {"2"}}}, "abcd",
         none, ok.size() + 21, ok.size() + 25},
        {"plain: body past the bound", plain, ok + "\r\n" + std::string(5000, 'x'), 0, 1000, none,
         200, {}, std::string(1000, 'x'), none, ok.size() + 2, ok.size() + 1002},
        {"plain: whole announced page, then no end", plain,
         ok + "Content-Length: 4\r\n\r\n<p/>", 0, 0, timeout, 200, {{"Content-Length", {"4"}}},
         "<p/>", failure_kept_open, ok.size() + 21, ok.size() + 25},
        {"plain: part of the announced page, then no end", plain,
         ok + "Content-Length: 9\r\n\r\n<p/>", 0, 0, timeout, 200, {{"Content-Length", {"9"}}},
         "<p/>", timeout, ok.size() + 21, ok.size() + 25},
        {"plain: names keep their case", plain, ok + "content-length: 4\r\n\r\n<p/>", 0, 0, timeout,
         200, {{"content-length", {"4"}}}, "<p/>", timeout, ok.size() + 21, ok.size() + 25},
        {"plain: a body cut short is kept", plain, ok + "Content-Length: 10\r\n\r\nshort", 0, 0, none,
         200, {{"Content-Length", {"10"}}}, "short", none, ok.size() + 22, ok.size() + 27},

        // The standard body: framed by Content-Length or its chunks.
        {"Content-Length ends the body", standard, ok + "content-length: 2\r\n\r\nokEXTRA", 0, 0,
         none, 200, {{"Content-Length", {"2"}}}, "ok", none, ok.size() + 21, ok.size() + 23},
        {"Content-Length 0", standard, ok + "Content-Length: 0\r\n\r\nEXTRA", 0, 0, none, 200,
         {{"Content-Length", {"0"}}}, "", none, ok.size() + 21, ok.size() + 21},
        {"the same length twice", standard,
         ok + "Content-Length: 3, 3\r\nContent-Length: 3\r\n\r\nabcd", 0, 0, none, 200,
         {{"Content-Length", {"3, 3", "3"}}}, "abc", none, ok.size() + 43, ok.size() + 46},
        {"chunks decoded, trailers left", standard, ok + "transfer-encoding: Chunked\r\n\r\n" + chunks,
         0, 0, none, 200, {{"Transfer-Encoding", {"Chunked"}}}, "<p>wood</p>", none,
         ok.size() + 30, ok.size() + 30 + chunks.find("T: 1")},
        {"chunks before Content-Length", standard,
         ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 0, 0,
         none, 200, {{"Content-Length", {"99"}}, {"Transfer-Encoding", {"chunked"}}}, "ok", none,
         ok.size() + 50, ok.size() + 60},
        {"another coding last runs to the close", standard,
         ok + "Transfer-Encoding: chunked, gzip\r\n\r\n2\r\nok", 0, 0, none, 200,
         {{"Transfer-Encoding", {"chunked, gzip"}}}, "2\r\nok", none, ok.size() + 36,
         ok.size() + 41},
        {"no framing runs to the close", standard, ok + "\r\nall of it", 0, 0, none, 200, {},
         "all of it", none, ok.size() + 2, ok.size() + 11},
        {"no body after 204", standard, "HTTP/1.1 204 No Content\r\n\r\nxyz", 0, 0, none, 204, {},
         "", none, 27, 27},
        {"interim answers before the real one", standard,
         "HTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok", 0,
         0, none, 200, {{"Content-Length", {"2"}}}, "ok", none, 40 + ok.size() + 21,
         40 + ok.size() + 23},
        {"body past the bound", standard, ok + "Content-Length: 5000\r\n\r\n" + std::string(5000, 'x'),
         0, 1000, none, 200, {{"Content-Length", {"5000"}}}, std::string(1000, 'x'), none,
         ok.size() + 24, ok.size() + 1024},
        {"chunks past the bound", standard,
         ok + "Transfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'c') + "\r\n0\r\n\r\n",
         0, 1000, none, 200, {{"Transfer-Encoding", {"chunked"}}}, std::string(1000, 'c'), none,
         ok.size() + 30, ok.size() + 30 + 5 + 1000},
        // Fed whole, the decoding once went past the bound to the bad size
        // line and failed, while fed in pieces it stopped at the bound.
        {"the bound ends chunks before a fault past it", standard,
         ok + "Transfer-Encoding: chunked\r\n\r\n10\r\n" + std::string(16, 'c') + "\r\nzz\r\n", 0,
         8, none, 200, {{"Transfer-Encoding", {"chunked"}}}, std::string(8, 'c'), none,
         ok.size() + 30, ok.size() + 30 + 4 + 8},

        // A body that ends before its framing says is a failure; what came
        // of it is kept.
        {"close before Content-Length", standard, ok + "Content-Length: 10\r\n\r\nshort", 0, 0, none,
         200, {{"Content-Length", {"10"}}}, "short", failure_closed_in_body, ok.size() + 22,
         ok.size() + 27},
        {"deadline before Content-Length", standard, ok + "Content-Length: 10\r\n\r\nshort", 0, 0,
         timeout, 200, {{"Content-Length", {"10"}}}, "short", timeout, ok.size() + 22,
         ok.size() + 27},
        {"close before the last chunk", standard,
         ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nwo", 0, 0, none, 200,
         {{"Transfer-Encoding", {"chunked"}}}, "hellowo", failure_closed_in_body, ok.size() + 30,
         ok.size() + 45},
        {"malformed chunk size", standard,
         ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\nmore", 0, 0, none, 200,
         {{"Transfer-Encoding", {"chunked"}}}, "hello", failure_bad_framing, ok.size() + 30, npos},
        {"two lengths", standard, ok + "Content-Length: 5, 6\r\n\r\nhello!", 0, 0, none, 0, {}, "",
         failure_bad_framing, npos, ok.size() + 24},
        {"a length that is no number", standard, ok + "Content-Length: 5x\r\n\r\nhello", 0, 0, none,
         0, {}, "", failure_bad_framing, npos, ok.size() + 22},

        // Over HTTPS the status line is "HTTP/1.x nnn", with a blank and a
        // reason or nothing after it; anything else fails at the byte that
        // shows it, with nothing kept. Plain peers are read as they always were.
        {"HTTP/1.0 and a code without reason", standard,
         "HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nok", 0, 0, none, 200,
         {{"Content-Length", {"2"}}}, "ok", none, 35, 37},
        {"not HTTP", standard, "NOT-HTTP\r\nContent-Length: 4\r\n\r\nwood", 0, 0, none, 0, {}, "",
         failure_not_http, npos, 1},
        {"plain: not HTTP read as before", plain, "NOT-HTTP\r\nContent-Length: 4\r\n\r\nwood", 0, 0,
         none, 0, {{"Content-Length", {"4"}}}, "wood", none, 31, 35},
        {"HTTP/2 in a status line", standard, "HTTP/2 200\r\n\r\n", 0, 0, none, 0, {}, "",
         failure_not_http, npos, 6},
        {"two digits", standard, "HTTP/1.1 20 OK\r\n\r\n", 0, 0, none, 0, {}, "", failure_not_http,
         npos, 12},
        {"four digits", standard, "HTTP/1.1 2000 OK\r\n\r\n", 0, 0, none, 0, {}, "",
         failure_not_http, npos, 13},
        {"a code past 599", standard, "HTTP/1.1 600 X\r\n\r\n", 0, 0, none, 0, {}, "",
         failure_not_http, npos, 10},
        {"no blank after the version", standard, "HTTP/1.1\r\n\r\n", 0, 0, none, 0, {}, "",
         failure_not_http, npos, 9},
        {"an empty status line", standard, "\r\n" + ok + "\r\n", 0, 0, none, 0, {}, "",
         failure_not_http, npos, 1},
        {"a status line ended too soon", standard, "HTTP/1.1 2\n\r\n", 0, 0, none, 0, {}, "",
         failure_not_http, npos, 11},
        {"a CR inside the status line", standard, "HTTP/1.1 200\rOK\r\n\r\n", 0, 0, none, 0, {}, "",
         failure_not_http, npos, 14},
        {"NUL in the reason", standard, std::string("HTTP/1.1 200 O\0K\r\n\r\n", 20), 0, 0, none, 0,
         {}, "", failure_bad_framing, npos, 15},
        // An HTTP/2 server opens with its SETTINGS frame; the preface is
        // what a client of HTTP/2 would send. A frame header may hold an LF.
        {"SETTINGS frame", standard, std::string("\0\0\x12\x04\0\0\0\0\0\0\x03\0\0\0\x64", 15), 0, 0,
         none, 0, {}, "", failure_http2_only, npos, 9},
        {"SETTINGS frame with an LF in its length", standard,
         std::string("\0\n\x02\x04\0\0\0\0\0\r\n", 11), 0, 0, none, 0, {}, "", failure_http2_only,
         npos, 9},
        {"another frame first", standard, std::string("\0\0\x05\x01\x04\0\0\0\x01hello", 14), 0, 0,
         none, 0, {}, "", failure_not_http, npos, 9},
        {"HTTP/2 preface", standard, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 0, 0, none, 0, {}, "",
         failure_http2_only, npos, 14},
        {"the preface cut short", standard, "PRI * HTTP/2\r\n\r\n", 0, 0, none, 0, {}, "",
         failure_not_http, npos, 13},

        // Head lines over HTTPS: a NUL, a folded line and a 101 nobody asked
        // for fail, before any value of a decoy answer after them is kept.
        {"NUL in a head line", standard, nul_lines + "wood", 0, 0, none, 0, {}, "",
         failure_bad_framing, npos, ok.size() + 5},
        {"folded Content-Length", standard, ok + "Content-Length: 4\r\n 0\r\nX: 1\r\n\r\nwood", 0, 0,
         none, 0, {}, "", failure_bad_framing, npos, ok.size() + 23},
        {"folded by a tab", standard, ok + "X: a\r\n\tb\r\n\r\n", 0, 0, none, 0, {}, "",
         failure_bad_framing, npos, ok.size() + 10},
        {"a blank before the first field", standard, ok + " X: 1\r\n\r\n", 0, 0, none, 0, {}, "",
         failure_bad_framing, npos, ok.size() + 7},
        {"101 not asked for", standard,
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n" + ok +
             "Content-Length: 4\r\n\r\nwood",
         0, 0, none, 0, {}, "", failure_not_http, npos, 50},
        {"plain: 101 read as the answer", plain, "HTTP/1.1 101 Switching\r\n\r\nwood", 0, 0, none,
         101, {}, "wood", none, 26, 30},
    };
}

void expect_case(const parse_case& c, const parsed_response& got, const std::string& how)
{
    std::string what = std::string(c.name) + ", fed " + how;
    EXPECT_EQ(got.status, c.status) << what;
    EXPECT_EQ(got.header_values, c.header_values) << what;
    // headers holds the last value of each name.
    header_map last;
    for (const auto& field : c.header_values)
        last[field.first] = field.second.back();
    EXPECT_EQ(got.headers, last) << what;
    EXPECT_EQ(got.body, c.body) << what;
    EXPECT_EQ(got.failure, c.failure) << what;
    EXPECT_EQ(got.head_end, c.head_end) << what;
    if (c.taken != npos) {
        EXPECT_EQ(got.taken, c.taken) << what;
    }
}

request_limits limits_of(const parse_case& c)
{
    request_limits limits = test_limits;
    if (c.head_bound)
        limits.head_bytes = c.head_bound;
    if (c.body_bound)
        limits.body_bytes = c.body_bound;
    return limits;
}

} // namespace

TEST(response_parser, every_case_whole_byte_by_byte_and_in_pieces)
{
    for (const parse_case& c : cases()) {
        const request_limits limits = limits_of(c);
        expect_case(c, parse_in_pieces(c.bytes, c.dialect, limits, c.bytes.size(), c.stream_end),
                    "whole");
        expect_case(c, parse_in_pieces(c.bytes, c.dialect, limits, 1, c.stream_end),
                    "byte by byte");
        expect_case(c, parse_in_pieces(c.bytes, c.dialect, limits, 7, c.stream_end),
                    "7 bytes at a time");
    }
}

// Without a reset, a response adds its values and body to those before it.
TEST(response_parser, second_response_appends_to_the_first)
{
    for (response_dialect dialect : {dialect_plain, dialect_standard}) {
        http_client client = test_client();
        client.body = "one";
        client.header_values["A"] = {"1"};
        response_parser parser;
        start_response(parser, dialect, client);
        std::string bytes = ok + "A: 2\r\nContent-Length: 3\r\n\r\ntwo";
        std::size_t used = 0;
        EXPECT_EQ(parse_response(parser, client, &bytes[0], bytes.size(), used), parse_head_done);
        EXPECT_EQ(client.headers, (header_map{{"A", "2"}, {"Content-Length", "3"}}));
        std::size_t at = used;
        parse_response(parser, client, &bytes[at], bytes.size() - at, used);
        end_response(parser, client, failure_none);
        EXPECT_EQ(client.body, "onetwo");
        EXPECT_EQ(client.header_values["A"], (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(client.failure, failure_none);
    }
}

// The reason phrase is kept as the server wrote it, for the cause lines,
// which check it before they show it; over HTTPS an interim answer's gives
// way to the real one's.
TEST(response_parser, reason_phrase_of_the_status_line)
{
    struct {
        response_dialect dialect;
        std::string bytes;
        std::int32_t status;
        std::string reason;
    } cases[] = {
        {dialect_standard, "HTTP/1.1 503 Service Unavailable\r\n\r\n", 503, "Service Unavailable"},
        {dialect_plain, "HTTP/1.1 503 Service Unavailable\r\n\r\n", 503, "Service Unavailable"},
        {dialect_plain, "HTTP/1.1 302 Found\n\n", 302, "Found"},
        {dialect_standard, "HTTP/1.1 200 \r\n\r\n", 200, ""},
        {dialect_standard, "HTTP/1.1 204\r\n\r\n", 204, ""},
        {dialect_standard, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\n\r\n", 403,
         "Forbidden"},
        {dialect_standard, "HTTP/1.1 404 " + std::string(300, 'r') + "\r\n\r\n", 404,
         std::string(256, 'r')},
        // A head that did not end gives nothing over HTTPS.
        {dialect_standard, "HTTP/1.1 503 Service Unavailable\r\n", 0, ""},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {c.bytes.size(), std::size_t(1)}) {
            parsed_response got = parse_in_pieces(c.bytes, c.dialect, test_limits, piece);
            EXPECT_EQ(got.status, c.status) << c.bytes.substr(0, 40);
            EXPECT_EQ(got.reason, c.reason) << c.bytes.substr(0, 40);
        }
    }
}
