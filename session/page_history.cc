/*
 * Keeps the watcher's polls and sign-ins in memory and turns them into a text block and back. Each
 * add appends at the newest end, keeps a running byte count of the poll lines, then trims from the
 * oldest end by count, by bytes and by age measured from the time just added. history_block writes
 * exactly the lines that read_history_block parses, and a block read back passes through the same
 * bounds. poll_line_bytes measures a poll by writing its line, so the byte count always agrees
 * with what the block holds.
 */
#include "session/page_history.h"

#include <climits>
#include <cstdio>
#include <utility>

namespace {

// read_history_block takes a block only when its first line equals this text exactly.
const char* const block_first_line = "village-watch history 1";

void append_number(std::string& text, long long value)
{
    // 24 bytes hold the longest long long, "-9223372036854775808", with its terminator, so n is
    // always the full count written.
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%lld", value);
    text.append(digits, static_cast<std::size_t>(n));
}

// Writes "p TIME" and one word per field, "?" where the page did not show it; read_history_block
// expects exactly these seven words.
void append_poll(std::string& text, const page_poll& poll)
{
    text += "p ";
    append_number(text, poll.time);
    for (int i = 0; i < resource_count; ++i) {
        text += ' ';
        if (poll.shown[i])
            append_number(text, poll.amount[i]);
        else
            text += '?';
    }
    text += '\n';
}

// The line is built only to be measured, so poll_bytes cannot drift from what append_poll writes.
std::size_t poll_line_bytes(const page_poll& poll)
{
    std::string line;
    append_poll(line, poll);
    return line.size();
}

// Subtracts while front() is still the poll being dropped; callers make sure the deque is not
// empty.
void drop_oldest_poll(page_history& history)
{
    history.poll_bytes -= poll_line_bytes(history.polls.front());
    history.polls.pop_front();
}

// The bounds are counted back from the newest time, so that the history of
// a watcher that stood still for a month empties at its first poll.
void keep_within_bounds(page_history& history, std::int64_t newest)
{
    // A poll goes when there are more than history_polls, when the block's bytes exceed the limit,
    // or by age: with newest 1,300,000 and history_span 1,209,600, every poll before 90,400 is
    // dropped.
    while (!history.polls.empty() &&
           (history.polls.size() > history_polls || history.poll_bytes > history_block_limit ||
            history.polls.front().time < newest - history_span))
        drop_oldest_poll(history);
    // Sign-ins share the count and age bounds but not the byte bound.
    while (!history.sign_ins.empty() && (history.sign_ins.size() > history_polls ||
                                         history.sign_ins.front() < newest - history_span))
        history.sign_ins.pop_front();
}

// The words of a line split at single spaces.
std::size_t split_words(const std::string& line, std::string (&words)[8])
{
    std::size_t count = 0, start = 0;
    for (;;) {
        std::size_t space = line.find(' ', start);
        // Checked before storing, as a ninth word would not fit: 9 stands for any longer line, and
        // no expected count (2, 3 or 7) matches it. Exactly eight words return 8 through the npos
        // exit.
        if (count == 8)
            return 9;
        // With space at npos, substr takes the rest of the line; two spaces in a row give an empty
        // word, and an empty line gives one.
        words[count++] = line.substr(start, space - start);
        if (space == std::string::npos)
            return count;
        start = space + 1;
    }
}

} // namespace

bool read_whole_number(const std::string& word, long long& value)
{
    // A leading "-" is skipped; "" and a lone "-" have no digits and are refused.
    std::size_t at = !word.empty() && word[0] == '-' ? 1 : 0;
    if (at == word.size())
        return false;
    // Counted below zero, where a long long reaches one further.
    long long n = 0;
    // Digits build a negative n so LLONG_MIN itself can be read; the test refuses any digit that
    // would take n below it. E.g. "42": n goes 0, -4, -42, and value becomes 42.
    for (std::size_t i = at; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9' || n < (LLONG_MIN + (word[i] - '0')) / 10)
            return false;
        n = n * 10 - (word[i] - '0');
    }
    // Unsigned, LLONG_MIN has no positive counterpart: "9223372036854775808" is refused while
    // "-9223372036854775808" is read.
    if (!at && n == LLONG_MIN)
        return false;
    // value is written only here, so a refused word leaves it unchanged.
    value = at ? n : -n;
    return true;
}

void history_add_poll(page_history& history, const page_poll& poll)
{
    // Counted before trimming, so keep_within_bounds sees the block with this poll in it.
    history.polls.push_back(poll);
    history.poll_bytes += poll_line_bytes(poll);
    keep_within_bounds(history, poll.time);
}

void history_add_sign_in(page_history& history, std::int64_t time)
{
    // The sign-in's time serves as the newest time too, so it also drops polls older than
    // history_span before it.
    history.sign_ins.push_back(time);
    keep_within_bounds(history, time);
}

std::string history_block(const page_history& history)
{
    std::string text;
    // A rough reservation: the poll lines' known bytes, about 14 per sign-in line and 64 for the
    // first, interval and end lines; the string grows if it falls short.
    text.reserve(history.poll_bytes + history.sign_ins.size() * 14 + 64);
    text += block_first_line;
    text += "\ninterval ";
    append_number(text, history.interval);
    text += '\n';
    for (const page_poll& poll : history.polls)
        append_poll(text, poll);
    for (std::int64_t time : history.sign_ins) {
        text += "s ";
        append_number(text, time);
        text += '\n';
    }
    // The end line repeats both counts, so a block that lost whole lines is not taken for a
    // complete one.
    text += "end ";
    append_number(text, static_cast<long long>(history.polls.size()));
    text += ' ';
    append_number(text, static_cast<long long>(history.sign_ins.size()));
    text += '\n';
    return text;
}

bool read_history_block(const std::string& text, page_history& history, std::string& reason)
{
    // Everything is parsed into read; history is assigned only at the end, so any failure leaves
    // the caller's history as it was.
    page_history read;
    std::size_t line_number = 0;
    bool ended = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t stop = text.find('\n', start);
        // Every line, the end line included, must close with LF; text that stops mid-line counts
        // as cut.
        if (stop == std::string::npos) {
            reason = "its last line is cut";
            return false;
        }
        const std::string line = text.substr(start, stop - start);
        start = stop + 1;
        ++line_number;
        const std::string where = "line " + std::to_string(line_number) + " ";
        // Only one end line, and nothing, not even an empty line, may follow it.
        if (ended) {
            reason = where + "follows its end";
            return false;
        }
        if (line_number == 1) {
            if (line != block_first_line) {
                reason = "it does not begin with \"" + std::string(block_first_line) + "\"";
                return false;
            }
            continue;
        }
        std::string words[8];
        std::size_t count = split_words(line, words);
        long long values[6] = {};
        if (line_number == 2) {
            if (count != 2 || words[0] != "interval" || !read_whole_number(words[1], values[0]) ||
                values[0] < INT32_MIN || values[0] > INT32_MAX) {
                reason = where + "is no interval";
                return false;
            }
            read.interval = static_cast<std::int32_t>(values[0]);
        } else if (words[0] == "p" && count == 7) {
            // A poll line has exactly seven words: "p", the time, then one per field, each a
            // number or "?"; any other count falls through to the last branch.
            page_poll poll;
            if (!read_whole_number(words[1], values[0])) {
                reason = where + "holds no time";
                return false;
            }
            poll.time = values[0];
            for (int i = 0; i < resource_count; ++i) {
                poll.shown[i] = words[i + 2] != "?";
                if (poll.shown[i] && !read_whole_number(words[i + 2], poll.amount[i])) {
                    reason = where + "holds a " + resource_names[i] + " that is no number";
                    return false;
                }
            }
            // Reading stops at the cap instead of trimming, so an oversized block is refused
            // before it takes more memory.
            if (read.polls.size() == history_polls) {
                reason = "it holds more than " + std::to_string(history_polls) + " polls";
                return false;
            }
            read.polls.push_back(poll);
            read.poll_bytes += poll_line_bytes(poll);
        } else if (words[0] == "s" && count == 2 && read_whole_number(words[1], values[0])) {
            if (read.sign_ins.size() == history_polls) {
                reason = "it holds more than " + std::to_string(history_polls) + " sign-ins";
                return false;
            }
            read.sign_ins.push_back(values[0]);
        } else if (words[0] == "end" && count == 3 && read_whole_number(words[1], values[0]) &&
                   read_whole_number(words[2], values[1])) {
            // Both counts must equal what was read, so a block missing lines in the middle fails
            // here.
            if (values[0] != static_cast<long long>(read.polls.size()) ||
                values[1] != static_cast<long long>(read.sign_ins.size())) {
                reason = "it counts " + words[1] + " polls and " + words[2] + " sign-ins but holds " +
                         std::to_string(read.polls.size()) + " and " +
                         std::to_string(read.sign_ins.size());
                return false;
            }
            ended = true;
        } else {
            reason = where + "is none of the block's lines";
            return false;
        }
    }
    if (!ended) {
        // Empty text never enters the loop, so a line_number of 0 tells it apart from a block with
        // no end line.
        reason = line_number == 0 ? "it is empty" : "it has no end line";
        return false;
    }
    // Trimmed against its newest poll, as a live history would be; with no polls, the sign-ins
    // stay as read.
    if (!read.polls.empty())
        keep_within_bounds(read, read.polls.back().time);
    history = std::move(read);
    return true;
}
