#include "session/page_formats.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string_view>

// Each search below follows the way a backtracking engine tries its
// pattern, start by start, and uses what the pattern's classes allow to
// decide a start at once: a run such as "[^<]+" before a literal "<" can
// only end at the first "<", a greedy ".*" only gives back as far as the
// last item that still completes the match. Where a failed start shows that
// every later start up to some point fails too, those starts are skipped;
// so every byte is looked at a bounded number of times.

namespace {

typedef std::string::size_type position;
const position none = std::string::npos;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_word(char c)
{
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// The first position at or after from whose byte is not in the class.
position run_end(const std::string& text, position from, bool (*in_class)(char))
{
    while (from < text.size() && in_class(text[from]))
        ++from;
    return from;
}

bool holds(const std::string& text, position at, const char* literal)
{
    return at <= text.size() && text.compare(at, std::char_traits<char>::length(literal),
                                             literal) == 0;
}

// The first position at or after from that holds the byte, for a from that
// never goes back: each byte is looked at once, however often it is asked.
struct next_byte {
    const std::string& text;
    char byte;
    position found;
    bool searched;

    next_byte(const std::string& t, char b) : text(t), byte(b), found(none), searched(false) {}

    position at_or_after(position from)
    {
        if (!searched || (found != none && found < from)) {
            found = text.find(byte, from);
            searched = true;
        }
        return found;
    }
};

// The first occurrence of the literal that lies wholly within [from, to).
position find_within(const std::string& text, const char* literal, position from, position to)
{
    return std::string_view(text).substr(0, to).find(literal, from);
}

pattern_match matched(std::initializer_list<std::pair<position, position>> spans)
{
    pattern_match match;
    match.found = true;
    match.spans.assign(spans.begin(), spans.end());
    return match;
}

// The end of a run of at least one byte of the class from at, followed by
// the byte after; none when there is no such run.
position item_end(const std::string& text, position at, bool (*in_class)(char), char after)
{
    position end = run_end(text, at, in_class);
    if (end == at || end == text.size() || text[end] != after)
        return none;
    return end;
}

} // namespace

pattern_match find_member_id(const std::string& cookie)
{
    const char* const lead = "BF_SESSION=";
    for (position s = cookie.find(lead); s != none; s = cookie.find(lead, s + 1)) {
        position digits = s + 11;
        position end = item_end(cookie, digits, is_digit, '_');
        if (end != none)
            return matched({{s, end + 1}, {digits, end}});
    }
    return pattern_match();
}

// After "http" at from, "s://" or "://": where the address goes on, or none.
position after_scheme(const std::string& text, position from)
{
    if (holds(text, from, "s://"))
        return from + 4;
    return holds(text, from, "://") ? from + 3 : none;
}

pattern_match find_frame(const std::string& page)
{
    const char* const lead = "<iframe src=\"http";
    next_byte quote(page, '"');
    for (position s = page.find(lead); s != none; s = page.find(lead, s + 1)) {
        position run = after_scheme(page, s + 17);
        if (run == none)
            continue;
        position q = quote.at_or_after(run);
        if (q == none)
            break;
        if (q > run && holds(page, q, "\" id=\"app_content_"))
            return matched({{s, q + 18}, {s + 13, q}});
    }
    return pattern_match();
}

pattern_match find_address(const std::string& frame_url)
{
    next_byte slash(frame_url, '/'), hash(frame_url, '#'), ampersand(frame_url, '&');
    for (position s = frame_url.find("http"); s != none; s = frame_url.find("http", s + 1)) {
        position host = after_scheme(frame_url, s + 4);
        if (host == none)
            continue;
        position a = slash.at_or_after(host);
        if (a == none)
            break;
        if (a == host)
            continue;
        position b = hash.at_or_after(a + 1);
        if (b == none)
            break;
        if (b == a + 1 || !holds(frame_url, b, "#st="))
            continue;
        position c = ampersand.at_or_after(b + 4);
        if (c == none)
            c = frame_url.size();
        if (c > b + 4)
            return matched({{s, c}, {host, a}, {b + 4, c}});
    }
    return pattern_match();
}

pattern_match find_items(const std::string& answer)
{
    position from = 0;
    for (;;) {
        // The first "p:" item from here; when no match starts there, none
        // starts at a later item on the same line, which sees less of it.
        position s = answer.find("p:", from), p_end = none;
        for (; s != none; s = answer.find("p:", s + 1)) {
            p_end = item_end(answer, s + 2, is_digit, ',');
            if (p_end != none)
                break;
        }
        if (s == none)
            return pattern_match();
        position rest = p_end + 1;
        position line_end = rest;
        while (line_end < answer.size() && !is_line_end(answer[line_end]))
            ++line_end;

        // Both ".*" are greedy: the last "cd:" item of the line, and the
        // last "ts:" item that ends before it.
        position cd = none, cd_end = none;
        for (position z = find_within(answer, "cd:", rest, line_end); z != none;
             z = find_within(answer, "cd:", z + 1, line_end)) {
            position end = item_end(answer, z + 3, is_word, ',');
            if (end != none) {
                cd = z;
                cd_end = end;
            }
        }
        position ts = none, ts_end = none;
        for (position x = cd == none ? none : find_within(answer, "ts:", rest, cd); x != none;
             x = find_within(answer, "ts:", x + 1, cd)) {
            position end = item_end(answer, x + 3, is_digit, ',');
            if (end != none && end < cd) {
                ts = x;
                ts_end = end;
            }
        }
        if (ts != none)
            return matched({{s, cd_end + 1}, {s + 2, p_end}, {ts + 3, ts_end}, {cd + 3, cd_end}});
        if (line_end == answer.size())
            return pattern_match();
        from = line_end;
    }
}

namespace {

// The end of "> (\d+) <span" when it stands at the ">" at g.
position population_end(const std::string& page, position g)
{
    if (!holds(page, g, "> "))
        return none;
    position digits_end = run_end(page, g + 2, is_digit);
    if (digits_end == g + 2 || !holds(page, digits_end, " <span"))
        return none;
    return digits_end;
}

// Whether "ico_human.gif" stands wholly within [from, to).
bool has_image_name(const std::string& page, position from, position to)
{
    for (position q = find_within(page, "ico_human", from, to); q != none && q + 13 <= to;
         q = find_within(page, "ico_human", q + 1, to)) {
        if (!is_line_end(page[q + 9]) && holds(page, q + 10, "gif"))
            return true;
    }
    return false;
}

// The population's match starting at the "<img" at s, if any; tag_end is the
// first ">" after "<img" then. Both "[^>]+" stop short of that ">", except
// that the "." of the image name may be that ">" itself; the greedy first
// run tries that latest image name before any earlier one.
pattern_match population_at(const std::string& page, position s, position& tag_end)
{
    position g = tag_end = page.find('>', s + 4);
    if (g == none)
        return pattern_match();
    if (g >= s + 14 && holds(page, g - 9, "ico_human") && holds(page, g + 1, "gif")) {
        position g1 = page.find('>', g + 4);
        position end = g1 == none || g1 == g + 4 ? none : population_end(page, g1);
        if (end != none)
            return matched({{s, end + 6}, {g1 + 2, end}});
    }
    if (g >= s + 19 && has_image_name(page, s + 5, g - 1)) {
        position end = population_end(page, g);
        if (end != none)
            return matched({{s, end + 6}, {g + 2, end}});
    }
    return pattern_match();
}

const char amount_lead[] = "<span class=\"normal\" id=\"";
const position amount_lead_size = sizeof amount_lead - 1;
const char* const amount_names[] = {"wood", "stone", "iron", "rice"};
const char image_name[] = "ico_human";

// The first position at or after from that holds the literal, for a from
// that never goes back: the text is searched once, however often it is asked.
struct next_literal {
    const std::string& text;
    const char* literal;
    position found;
    bool searched;

    next_literal(const std::string& t, const char* l)
        : text(t), literal(l), found(none), searched(false)
    {
    }

    position at_or_after(position from)
    {
        if (!searched || (found != none && found < from)) {
            found = text.find(literal, from);
            searched = true;
        }
        return found;
    }
};

// What the pass over the village page knows so far.
struct village_scan {
    const std::string& page;
    village_matches result;
    bool done[5] = {false, false, false, false, false};
    int left = 5;
    next_byte tag;
    // The population's match starts at the first "<img" after the last ">"
    // before its image name; a start that failed fails for every image name
    // up to its tag's end, so those are passed over.
    next_literal image_tag;
    position last_close = none, close_seen = 0, image_from = 0;

    explicit village_scan(const std::string& p) : page(p), tag(p, '<'), image_tag(p, "<img") {}

    void finish(int field, pattern_match match)
    {
        result.fields[field] = std::move(match);
        done[field] = true;
        --left;
    }

    void amount_lead_at(position at)
    {
        position name = at + amount_lead_size;
        for (int i = 0; i < 4; ++i) {
            std::size_t name_size = std::char_traits<char>::length(amount_names[i]);
            if (!holds(page, name, amount_names[i]) || !holds(page, name + name_size, "\">"))
                continue;
            if (done[i])
                return;
            position run = name + name_size + 2;
            position q = tag.at_or_after(run);
            // No "<" after this lead: none after a later one either.
            if (q == none) {
                for (int j = 0; j < 4; ++j)
                    if (!done[j])
                        finish(j, pattern_match());
            } else if (q > run && holds(page, q, "</span>"))
                finish(i, matched({{at, q + 7}, {run, q}}));
            return;
        }
    }

    void image_name_at(position at)
    {
        if (done[4] || at < image_from)
            return;
        for (position p = at; p > close_seen; --p)
            if (page[p - 1] == '>') {
                last_close = p - 1;
                break;
            }
        close_seen = at;
        position s = image_tag.at_or_after(last_close == none ? 0 : last_close + 1);
        if (s == none || s + 5 > at)
            return;
        position tag_end;
        pattern_match match = population_at(page, s, tag_end);
        if (match.found || tag_end == none)
            finish(4, std::move(match));
        image_from = tag_end;
    }

    void visit(position at)
    {
        if (page[at] == '<' && holds(page, at, amount_lead))
            amount_lead_at(at);
        else if (page[at] == 'i' && holds(page, at, image_name))
            image_name_at(at);
    }
};

const position block_size = 32;

// Whether an amount lead or an image name, of those still looked for, may
// start in the block of places from at, by three bytes of each: "<" with
// the "=" and the quote of the lead 11 and 24 bytes on, the "i" of the
// image name with its "_" and its "n" 3 and 8 bytes on. One byte alone
// would stop the pass at most blocks of a real page, whose ids and file
// names are full of "_". Reads 56 bytes. The loop has a fixed count and no
// branch, so compilers turn it into a few vector instructions; bytes, not
// words, so that each vector holds as many places as it can.
bool may_start_field(const unsigned char* at, bool lead, bool image)
{
    unsigned char hit = 0;
    for (position k = 0; k < block_size; ++k)
        hit |= static_cast<unsigned char>(
            (lead & (at[k] == '<') & (at[k + 11] == '=') & (at[k + 24] == '"')) |
            (image & (at[k] == 'i') & (at[k + 3] == '_') & (at[k + 8] == 'n')));
    return hit != 0;
}

} // namespace

village_matches find_village_fields(const std::string& page)
{
    // Every match holds the amount lead or the image name; the pass stops
    // only at blocks where one of them may start.
    village_scan scan(page);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(page.data());
    position at = 0;
    for (; scan.left > 0 && at + block_size + 24 <= page.size(); at += block_size) {
        bool image = !scan.done[4];
        bool lead = scan.left > (image ? 1 : 0);
        if (may_start_field(bytes + at, lead, image))
            for (position k = at; k < at + block_size && scan.left > 0; ++k)
                scan.visit(k);
    }
    for (; scan.left > 0 && at < page.size(); ++at)
        scan.visit(at);
    return scan.result;
}

bool signed_values_fit(const pattern_match& items)
{
    const std::size_t longest = 256;
    for (std::size_t n = 1; n < items.spans.size() && n <= 3; ++n)
        if (items.spans[n].second - items.spans[n].first > longest)
            return false;
    return true;
}
