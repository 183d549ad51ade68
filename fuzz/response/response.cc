// The response parser over a buffer. The input's first line chooses the
// dialect ("plain" or "standard"), after a blank the bound on head and body,
// and with a "timeout" after another blank the stream ends at the deadline
// rather than with a close; the rest is the answer, byte for byte. Fed
// whole, byte by byte and in pieces, the parser must give one response, and
// that response must keep its bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/peer.h"
#include "tests/support/parsing.h"

namespace {

struct control {
    response_dialect dialect = dialect_plain;
    std::size_t limit = 4096;
    request_failure end = failure_none;
};

control read_control(const std::string& line)
{
    control c;
    if (!line.empty() && line[0] == 's')
        c.dialect = dialect_standard;
    std::string::size_type blank = line.find(' ');
    if (blank != std::string::npos) {
        long value = std::strtol(line.c_str() + blank + 1, nullptr, 10);
        c.limit = value < 0 ? 0 : value > (1 << 20) ? (1 << 20) : static_cast<std::size_t>(value);
        if (line.find(" t", blank + 1) != std::string::npos)
            c.end = failure_timeout;
    }
    return c;
}

bool same(const parsed_response& a, const parsed_response& b)
{
    return a.status == b.status && a.headers == b.headers && a.header_values == b.header_values &&
           a.body == b.body && a.failure == b.failure && a.head_end == b.head_end &&
           a.taken == b.taken && a.ended_by_stream == b.ended_by_stream;
}

bool canonical(const std::string& name)
{
    bool word_start = true;
    for (char b : name) {
        if (word_start ? (b >= 'a' && b <= 'z') : (b >= 'A' && b <= 'Z'))
            return false;
        word_start = b == '-';
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string::size_type line_end = input.find('\n');
    control c = read_control(input.substr(0, line_end));
    std::string answer = line_end == std::string::npos ? "" : input.substr(line_end + 1);
    const request_limits limits = {1000, c.limit, c.limit};

    parsed_response whole = parse_in_pieces(answer, c.dialect, limits, answer.size(), c.end);
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(61)})
        if (!same(parse_in_pieces(answer, c.dialect, limits, piece, c.end), whole))
            fail("fed in pieces, the parser gave another response than fed whole");

    if (whole.body.size() > c.limit)
        fail("body longer than the bound");
    if (whole.taken > answer.size())
        fail("more bytes taken than given");
    if (whole.headers.size() != whole.header_values.size())
        fail("headers and header_values name different fields");
    std::size_t stored = 0;
    for (const auto& field : whole.header_values) {
        if (field.second.empty() || whole.headers.at(field.first) != field.second.back())
            fail("a header is not the last of its values");
        for (const std::string& value : field.second)
            stored += field.first.size() + value.size();
        if (c.dialect == dialect_standard && !canonical(field.first))
            fail("a name over HTTPS not in its one spelling");
    }
    // A line without ":" is stored as name and value: twice its bytes.
    if (stored > 2 * c.limit)
        fail("the head stored more than twice its bound");
    if (whole.failure == failure_none && whole.head_end == std::string::npos)
        fail("a head that never came to its end taken for a whole response");
    if (c.dialect == dialect_standard && whole.head_end != std::string::npos &&
        (whole.status < 200 || whole.status > 599))
        fail("a head over HTTPS ended without a final status from 200 to 599");

    if (whole.head_end == std::string::npos) {
        if (!whole.body.empty())
            fail("a body without a head");
        if (c.dialect == dialect_standard && (whole.status != 0 || !whole.header_values.empty()))
            fail("something kept of a head cut short over HTTPS");
        return 0;
    }
    std::string rest = answer.substr(whole.head_end);
    if (c.dialect == dialect_plain) {
        // Every byte after the head, up to the bound.
        if (whole.body != rest.substr(0, c.limit))
            fail("plain body is not the bytes after the head");
        if (whole.failure != failure_none && whole.failure != c.end &&
            whole.failure != failure_kept_open)
            fail("plain body failed for another cause than its stream");
    } else if (whole.body.size() > rest.size()) {
        fail("decoded body longer than the bytes after the head");
    }
    return 0;
}
