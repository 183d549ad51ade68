/*
 * Builds the whole page of the village as one string and finds the history block in a page read
 * back. page_document writes, in order, the head with its content policy and optional refresh, a
 * header with the last poll's time, the current amounts, one chart per field and a gains chart, a
 * table of the newest polls, and last the hidden block from history_block. Player and server text
 * goes through html_escaped, which leaves no markup characters and no invalid UTF-8. Times are
 * shown in UTC and at page_view's offset. Because the block is written last, page_block finds it
 * by searching from the end.
 */
#include "session/page_html.h"

#include <cstdio>

#include "session/page_chart.h"
#include "session/sign_in_budget.h"

namespace {

// The tag ends in a line feed, so the text between it and block_close is exactly history_block's
// output, first line to final LF.
const char* const block_open = "<pre hidden id=\"history\">\n";
const char* const block_close = "</pre>";
// Written in place of each byte that html_escaped does not pass through.
const char* const replacement_character = "\xEF\xBF\xBD";
// The table of the last polls, newest first.
const std::size_t table_rows = 20;

// The length of the UTF-8 sequence at text[at], or 0 where none begins.
std::size_t utf8_length(const std::string& text, std::size_t at)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // Bytes 80 to BF are continuation bytes, and C0, C1 and F5 upward never start a valid
    // sequence, so all of them give 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    // A sequence cut short by the end of the text counts as none.
    if (at + length > text.size())
        return 0;
    // Only the second byte has the narrowed range: E0 80 80 fails because after E0 the second byte
    // must be at least A0.
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[at + i]);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

std::string offset_text(std::int64_t offset)
{
    // Seconds beyond whole minutes are dropped: 19800 gives 330 minutes, "UTC+05:30"; -12600 gives
    // "UTC-03:30".
    std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    char text[16];
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", offset < 0 ? '-' : '+',
                  static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
    return text;
}

// ISO 8601 in UTC, for <time datetime>.
std::string iso_time(std::int64_t time)
{
    // Relies on clock_text's UTC text holding a separator at index 10, right after the date; it
    // becomes the ISO "T".
    std::string text = clock_text(time, 0);
    text[10] = 'T';
    return text + "Z";
}

// Inline CSS only, which the page's content policy allows. The markup builds class names from
// resource_names, so each field's name needs a rule here to be coloured; the dark scheme redefines
// the same variables.
const char* const style = R"(<style>
:root { color-scheme: light dark; --back: #fdfdfb; --text: #1d1d1b; --soft: #6b6b66;
  --grid: #deded8; --gap: #ecd9d3; --sign-in: #6a51a3;
  --wood: #8c510a; --stone: #5f6b73; --iron: #2166ac; --rice: #b8860b; --population: #c51b7d; }
@media (prefers-color-scheme: dark) {
  :root { --back: #17181a; --text: #e6e6e1; --soft: #a3a39c; --grid: #34363a; --gap: #4a2f2b;
    --sign-in: #b4a0e0; --wood: #d8a55a; --stone: #a9b7c0; --iron: #74add1; --rice: #e6c84f;
    --population: #f08cc0; } }
body { background: var(--back); color: var(--text); font: 15px/1.4 system-ui, sans-serif;
  margin: 0 auto; max-width: 60rem; padding: 1rem; }
h1 { font-size: 1.4rem; margin: 0; } h2 { font-size: 1.1rem; margin: 1.5rem 0 .5rem; }
.soft, figcaption, caption { color: var(--soft); }
.amounts { display: flex; flex-wrap: wrap; gap: .5rem 1.5rem; list-style: none; padding: 0; }
.amounts li { min-width: 8rem; } .amounts .value { font-size: 1.5rem; display: block; }
.swatch { display: inline-block; width: .8em; height: .8em; border-radius: .2em; }
.charts { display: grid; grid-template-columns: repeat(auto-fit, minmax(26rem, 1fr)); gap: 0 1.5rem; }
figure { margin: 0 0 1rem; } svg.chart { width: 100%; height: auto; display: block; }
.chart .grid { stroke: var(--grid); stroke-width: 1; }
.chart .label { fill: var(--soft); font-size: 12px; }
.chart .gap { fill: var(--gap); }
.chart .sign-in { stroke: var(--sign-in); stroke-width: 1.5; stroke-dasharray: 4 3; }
.chart .series { fill: none; stroke-width: 2; stroke-linejoin: round; stroke-linecap: round; }
.wood { stroke: var(--wood); fill: var(--wood); background: var(--wood); }
.stone { stroke: var(--stone); fill: var(--stone); background: var(--stone); }
.iron { stroke: var(--iron); fill: var(--iron); background: var(--iron); }
.rice { stroke: var(--rice); fill: var(--rice); background: var(--rice); }
.population { stroke: var(--population); fill: var(--population); background: var(--population); }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { padding: .2rem .6rem; text-align: right; border-bottom: 1px solid var(--grid); }
caption { text-align: left; padding-bottom: .3rem; }
</style>
)";

// The last poll that showed the field, or null.
const page_poll* last_shown(const page_history& history, int field)
{
    // Walks back from the newest poll; null when no poll in the history showed the field.
    for (auto at = history.polls.rbegin(); at != history.polls.rend(); ++at)
        if (at->shown[field])
            return &*at;
    return nullptr;
}

void write_amounts(std::string& html, const page_history& history, const page_view& view)
{
    html += "<ul class=\"amounts\">\n";
    // With no polls, last_shown returns null for every field, so newest is never compared.
    const std::int64_t newest = history.polls.empty() ? 0 : history.polls.back().time;
    for (int field = 0; field < resource_count; ++field) {
        const std::string name = resource_names[field];
        const page_poll* poll = last_shown(history, field);
        html += "<li id=\"now-" + name + "\"><span class=\"swatch " + name +
                "\"></span> " + name + " <span class=\"value\">";
        html += poll ? std::to_string(poll->amount[field]) : "?";
        html += "</span>";
        long long gain = 0;
        if (recent_gain(history, field, gain))
            html += "<span class=\"gain\">" + signed_text(gain) + " per hour</span>";
        // A value older than the newest poll carries its own time, so a field the last poll did
        // not show is not read as current.
        if (poll && poll->time != newest)
            html += " <span class=\"soft\">as of " + clock_text(poll->time, view.local_offset) +
                    "</span>";
        html += "</li>\n";
    }
    html += "</ul>\n";
}

void write_table(std::string& html, const page_history& history, const page_view& view)
{
    html += "<table>\n<caption>The last polls, newest first (times " +
            offset_text(view.local_offset) + "; ? where the page did not show the field)" +
            "</caption>\n<thead><tr><th scope=\"col\">time</th>";
    for (const char* name : resource_names)
        html += std::string("<th scope=\"col\">") + name + "</th>";
    html += "</tr></thead>\n<tbody>\n";
    // At most table_rows rows, walking back from the newest poll.
    std::size_t rows = 0;
    for (auto at = history.polls.rbegin(); at != history.polls.rend() && rows < table_rows;
         ++at, ++rows) {
        // The datetime attribute carries the UTC ISO time; the visible text is at the local
        // offset.
        html += "<tr><th scope=\"row\"><time datetime=\"" + iso_time(at->time) + "\">" +
                clock_text(at->time, view.local_offset) + "</time></th>";
        for (int field = 0; field < resource_count; ++field)
            html += "<td>" + (at->shown[field] ? std::to_string(at->amount[field]) : "?") +
                    "</td>";
        html += "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
}

} // namespace

std::string html_escaped(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // Bytes below 0x80 are handled one at a time. A higher byte starts a UTF-8 sequence that is
    // copied whole, or, when invalid, only that byte is replaced: C3 followed by "(" gives the
    // replacement character, then "(" as it stands.
    for (std::size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            std::size_t length = utf8_length(text, at);
            if (length == 0) {
                escaped += replacement_character;
                ++at;
            } else {
                escaped.append(text, at, length);
                at += length;
            }
            continue;
        }
        ++at;
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default:
            // Tab, LF and CR are replaced too, so escaped text never breaks a line.
            if (c < 0x20 || c == 0x7F)
                escaped += replacement_character;
            else
                escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

std::string page_document(const page_history& history, const page_view& view)
{
    // Escaped once, as both appear in the title and in the header.
    const std::string watcher = html_escaped(view.watcher);
    const std::string world = html_escaped(view.world_host);
    std::string html;
    // The block takes about poll_bytes; 200,000 leaves room for markup and charts, and the string
    // grows past it if needed.
    html.reserve(history.poll_bytes + 200000);
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            // The page asks the browser to fetch and run nothing, whoever
            // serves it.
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "style-src 'unsafe-inline'\">\n";
    // A zero or negative refresh writes no refresh tag.
    if (view.refresh > 0)
        html += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(view.refresh) + "\">\n";
    html += "<title>" + watcher + " on " + world + " - village-watch</title>\n";
    html += style;
    html += "</head>\n<body>\n<header>\n<h1>" + watcher + "</h1>\n<p>world <strong>" + world +
            "</strong></p>\n";
    if (history.polls.empty()) {
        html += "<p id=\"last-poll\">No poll yet.</p>\n";
    } else {
        std::int64_t last = history.polls.back().time;
        html += "<p id=\"last-poll\">Last poll <time datetime=\"" + iso_time(last) + "\">" +
                clock_text(last, 0) + " UTC</time>, " + clock_text(last, view.local_offset) +
                " " + offset_text(view.local_offset) + " (the watching machine's clock)</p>\n";
    }
    html += "</header>\n<main>\n<h2>Now</h2>\n";
    write_amounts(html, history, view);
    html += "<h2>The last 48 hours</h2>\n<p class=\"soft\">Times " +
            offset_text(view.local_offset) +
            ". Shaded: no poll seen (an outage of more than three intervals, or polls that "
            "showed no field); dashed: a sign-in.</p>\n";
    // Computed once and passed to every chart, so all of them share the same frame.
    const chart_frame frame = frame_of(history, view.local_offset);
    html += "<div class=\"charts\">\n";
    for (int field = 0; field < resource_count; ++field)
        html += "<figure>\n" + amount_chart(history, field, frame) + "\n<figcaption>" +
                resource_names[field] + "</figcaption>\n</figure>\n";
    html += "<figure>\n" + gains_chart(history, frame) + "\n<figcaption>gains per hour:";
    // The legend names only the fields indexed below resource_population.
    for (int field = 0; field < resource_population; ++field)
        html += std::string(" <span class=\"swatch ") + resource_names[field] + "\"></span> " +
                resource_names[field];
    html += "</figcaption>\n</figure>\n</div>\n<h2>The last polls</h2>\n";
    write_table(html, history, view);
    html += "</main>\n<footer class=\"soft\"><p>Written by village-watch; the page keeps " +
            std::to_string(history.polls.size()) +
            " polls of the last 14 days for the watcher to read back.</p></footer>\n";
    // The block goes after everything else in the body, which is what lets page_block's search
    // from the end find it.
    html += block_open + history_block(history) + block_close + "\n</body>\n</html>\n";
    return html;
}

bool page_block(const std::string& page, std::string& block, std::string& reason)
{
    // rfind takes the last opening tag; since the block is written last, it is the block's own
    // even if earlier text held the same characters.
    std::string::size_type open = page.rfind(block_open);
    if (open == std::string::npos) {
        reason = "it holds no history block";
        return false;
    }
    // Skips the whole tag, its LF included, so the block starts at its first line.
    open += std::char_traits<char>::length(block_open);
    // The block's text holds no "<", so the first "</pre>" after the opening ends it.
    std::string::size_type close = page.find(block_close, open);
    if (close == std::string::npos) {
        reason = "its history block has no end";
        return false;
    }
    // Returned unchecked; read_history_block decides whether it is whole.
    block = page.substr(open, close - open);
    return true;
}
