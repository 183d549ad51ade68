/*
 * Reads a saved report back into a page history, chunk by chunk. read_report feeds take_bytes,
 * which settles the encoding from the first bytes and decodes them. take_char gathers the
 * characters into lines, and take_line sorts each line into a poll, an interval, a sign-in marker,
 * the program's own line or an unread one. line_reader carries the state between the calls.
 */
#include "session/report_reading.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

enum class encoding { unknown, utf8, utf16_le, utf16_be };

struct line_reader {
    explicit line_reader(report_reading& reading) : reading(reading) {}
    report_reading& reading;
    encoding code = encoding::unknown;
    std::string pending; // bytes not yet decoded: a byte-order mark's start, half a unit
    std::string line;
    // Set only by a valid "# interval =" line; without one, read_report takes the polls' usual
    // step.
    bool interval_given = false;
    // Set by a sign-in line and cleared by the next poll, which records the sign-in at its own
    // time.
    bool sign_in_seen = false;
};

// "TIME\tWOOD\tSTONE\tIRON\tRICE\tPOPULATION\t", "?" for a field not shown;
// the last tab may be missing.
bool read_poll(const std::string& line, page_poll& poll)
{
    std::vector<std::string> words;
    for (std::size_t start = 0;;) {
        std::size_t tab = line.find('\t', start);
        // For the last word, tab is npos, and npos - start as the length takes the rest of the
        // line.
        words.push_back(line.substr(start, tab - start));
        // Stopping after an eighth word keeps a long line from filling the vector; the count test
        // below then refuses it.
        if (tab == std::string::npos || words.size() > 7)
            break;
        start = tab + 1;
    }
    // Example: "100\t5\t?\t7\t8\t9\t" splits into seven words with an empty last one, which is
    // dropped to leave six.
    if (words.size() == 7 && words[6].empty())
        words.pop_back();
    long long time = 0;
    if (words.size() != 6 || !read_whole_number(words[0], time))
        return false;
    poll.time = time;
    for (int i = 0; i < resource_count; ++i) {
        // A "?" leaves the amount unread; any other word must be a whole number, or the line is no
        // poll.
        poll.shown[i] = words[i + 1] != "?";
        if (poll.shown[i] && !read_whole_number(words[i + 1], poll.amount[i]))
            return false;
    }
    return true;
}

bool begins_with(const std::string& text, const char* start)
{
    return text.compare(0, std::char_traits<char>::length(start), start) == 0;
}

void take_line(line_reader& reader)
{
    std::string& line = reader.line;
    // A CR before the LF is dropped here, so CR LF and LF lines read alike.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    report_reading& reading = reader.reading;
    page_poll poll;
    long long interval = 0;
    if (read_poll(line, poll)) {
        ++reading.poll_lines;
        // The game's sign-in comes just before the first poll it serves.
        if (reader.sign_in_seen)
            history_add_sign_in(reading.history, poll.time);
        reader.sign_in_seen = false;
        history_add_poll(reading.history, poll);
    } else if (begins_with(line, "# interval =")) {
        // 12 is the length of "# interval ="; the spaces after it are dropped before the number is
        // read.
        std::string value = line.substr(12);
        value.erase(0, value.find_first_not_of(' '));
        if (read_whole_number(value, interval) && interval >= INT32_MIN && interval <= INT32_MAX) {
            reading.history.interval = static_cast<std::int32_t>(interval);
            reader.interval_given = true;
        }
    } else if (begins_with(line, "# 3gokushi ssid:")) {
        reader.sign_in_seen = true;
    } else if (!line.empty() && line[0] != '#' && !begins_with(line, "Error")) {
        ++reading.unread_lines;
    }
    line.clear();
}

void take_char(line_reader& reader, char c)
{
    if (c == '\n')
        take_line(reader);
    else
        reader.line += c;
}

// Decodes what came; only ASCII counts in a report, so a character beyond
// it stands as one byte that no poll line holds.
void take_bytes(line_reader& reader, const char* data, std::size_t size, bool last)
{
    std::string& pending = reader.pending;
    pending.append(data, size);
    std::size_t at = 0;
    if (reader.code == encoding::unknown) {
        // The longest mark checked is three bytes; on the last call, whatever has come is judged.
        if (pending.size() < 3 && !last)
            return; // the byte-order mark may not have come whole
        if (pending.compare(0, 2, "\xFF\xFE") == 0) {
            reader.code = encoding::utf16_le;
            at = 2;
        } else if (pending.compare(0, 2, "\xFE\xFF") == 0) {
            reader.code = encoding::utf16_be;
            at = 2;
        } else {
            reader.code = encoding::utf8;
            if (pending.compare(0, 3, "\xEF\xBB\xBF") == 0)
                at = 3;
        }
    }
    if (reader.code == encoding::utf8) {
        for (; at < pending.size(); ++at)
            take_char(reader, pending[at]);
    } else {
        bool little = reader.code == encoding::utf16_le;
        for (; at + 1 < pending.size(); at += 2) {
            unsigned char first = static_cast<unsigned char>(pending[at]);
            unsigned char second = static_cast<unsigned char>(pending[at + 1]);
            unsigned unit = little ? first | second << 8 : second | first << 8;
            take_char(reader, unit < 0x80 ? static_cast<char>(unit) : '\x80');
        }
    }
    pending.erase(0, at);
}

// The usual step between polls that follow each other: the median.
std::int32_t usual_step(const page_history& history)
{
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < history.polls.size(); ++i)
        if (history.polls[i].time > history.polls[i - 1].time)
            steps.push_back(history.polls[i].time - history.polls[i - 1].time);
    if (steps.empty())
        return 30;
    // nth_element places the middle step without a full sort; steps 30, 30, 60 give 30. Times that
    // do not rise add no step.
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    std::int64_t step = steps[steps.size() / 2];
    return static_cast<std::int32_t>(std::min<std::int64_t>(step, INT32_MAX));
}

} // namespace

bool read_report(std::istream& in, report_reading& reading)
{
    line_reader reader(reading);
    char chunk[65536];
    // This also takes the short last read, where read fails but gcount is above zero.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        take_bytes(reader, chunk, static_cast<std::size_t>(in.gcount()), false);
    take_bytes(reader, chunk, 0, true);
    reading.cut_last_line = !reader.line.empty() || !reader.pending.empty();
    if (!reader.interval_given)
        reading.history.interval = usual_step(reading.history);
    // Reaching end of file sets fail but not bad, so only a read error returns false.
    return !in.bad();
}
