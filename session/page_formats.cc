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

// The length of a literal, without its terminating zero.
template <std::size_t size>
constexpr position length_of(const char (&)[size])
{
    return size - 1;
}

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
    static const char lead[] = "BF_SESSION=";
    for (position s = cookie.find(lead); s != none; s = cookie.find(lead, s + 1)) {
        position digits = s + length_of(lead);
        position end = item_end(cookie, digits, is_digit, '_');
        if (end != none)
            return matched({{s, end + 1}, {digits, end}});
    }
    return pattern_match();
}

// After "http" at from, "s://" or "://": where the address goes on, or none.
position after_scheme(const std::string& text, position from)
{
    static const char secure[] = "s://", plain[] = "://";
    if (holds(text, from, secure))
        return from + length_of(secure);
    return holds(text, from, plain) ? from + length_of(plain) : none;
}

pattern_match find_frame(const std::string& page)
{
    // The address starts after the source's quote, with the scheme.
    static const char source[] = "<iframe src=\"", scheme[] = "http";
    static const char lead[] = "<iframe src=\"http", tail[] = "\" id=\"app_content_";
    static_assert(length_of(lead) == length_of(source) + length_of(scheme), "source and scheme");
    next_byte quote(page, '"');
    for (position s = page.find(lead); s != none; s = page.find(lead, s + 1)) {
        position run = after_scheme(page, s + length_of(lead));
        if (run == none)
            continue;
        position q = quote.at_or_after(run);
        if (q == none)
            break;
        if (q > run && holds(page, q, tail))
            return matched({{s, q + length_of(tail)}, {s + length_of(source), q}});
    }
    return pattern_match();
}

pattern_match find_address(const std::string& frame_url)
{
    static const char scheme[] = "http", token[] = "#st=";
    next_byte slash(frame_url, '/'), hash(frame_url, '#'), ampersand(frame_url, '&');
    for (position s = frame_url.find(scheme); s != none; s = frame_url.find(scheme, s + 1)) {
        position host = after_scheme(frame_url, s + length_of(scheme));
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
        if (b == a + 1 || !holds(frame_url, b, token))
            continue;
        position value = b + length_of(token);
        position c = ampersand.at_or_after(value);
        if (c == none)
            c = frame_url.size();
        if (c > value)
            return matched({{s, c}, {host, a}, {value, c}});
    }
    return pattern_match();
}

pattern_match find_items(const std::string& answer)
{
    static const char p_item[] = "p:", ts_item[] = "ts:", cd_item[] = "cd:";
    position from = 0;
    for (;;) {
        // The first "p:" item from here; when no match starts there, none
        // starts at a later item on the same line, which sees less of it.
        position s = answer.find(p_item, from), p_end = none;
        for (; s != none; s = answer.find(p_item, s + 1)) {
            p_end = item_end(answer, s + length_of(p_item), is_digit, ',');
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
        for (position z = find_within(answer, cd_item, rest, line_end); z != none;
             z = find_within(answer, cd_item, z + 1, line_end)) {
            position end = item_end(answer, z + length_of(cd_item), is_word, ',');
            if (end != none) {
                cd = z;
                cd_end = end;
            }
        }
        position ts = none, ts_end = none;
        for (position x = cd == none ? none : find_within(answer, ts_item, rest, cd); x != none;
             x = find_within(answer, ts_item, x + 1, cd)) {
            position end = item_end(answer, x + length_of(ts_item), is_digit, ',');
            if (end != none && end < cd) {
                ts = x;
                ts_end = end;
            }
        }
        if (ts != none)
            return matched({{s, cd_end + 1},
                            {s + length_of(p_item), p_end},
                            {ts + length_of(ts_item), ts_end},
                            {cd + length_of(cd_item), cd_end}});
        if (line_end == answer.size())
            return pattern_match();
        from = line_end;
    }
}

namespace {

// "<img[^>]+ico_human.gif[^>]+> (\d+) <span", in its pieces.
constexpr char image_tag_lead[] = "<img", image_name[] = "ico_human", image_type[] = "gif";
const char population_lead[] = "> ", population_tail[] = " <span";
// From the image name to the end of its type, the "." between.
const position image_file_size = length_of(image_name) + 1 + length_of(image_type);
// From "<img" to the image name, with at least one byte between.
const position image_name_offset = length_of(image_tag_lead) + 1;

// The end of "> (\d+) <span" when it stands at the ">" at g.
position population_end(const std::string& page, position g)
{
    if (!holds(page, g, population_lead))
        return none;
    position digits = g + length_of(population_lead);
    position digits_end = run_end(page, digits, is_digit);
    if (digits_end == digits || !holds(page, digits_end, population_tail))
        return none;
    return digits_end;
}

// Whether "ico_human.gif" stands wholly within [from, to).
bool has_image_name(const std::string& page, position from, position to)
{
    for (position q = find_within(page, image_name, from, to);
         q != none && q + image_file_size <= to; q = find_within(page, image_name, q + 1, to)) {
        position dot = q + length_of(image_name);
        if (!is_line_end(page[dot]) && holds(page, dot + 1, image_type))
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
    position g = tag_end = page.find('>', s + length_of(image_tag_lead));
    if (g == none)
        return pattern_match();
    if (g >= s + image_name_offset + length_of(image_name) &&
        holds(page, g - length_of(image_name), image_name) && holds(page, g + 1, image_type)) {
        position type_end = g + 1 + length_of(image_type);
        position g1 = page.find('>', type_end);
        position end = g1 == none || g1 == type_end ? none : population_end(page, g1);
        if (end != none)
            return matched({{s, end + length_of(population_tail)},
                            {g1 + length_of(population_lead), end}});
    }
    if (g >= s + image_name_offset + image_file_size + 1 &&
        has_image_name(page, s + image_name_offset, g - 1)) {
        position end = population_end(page, g);
        if (end != none)
            return matched({{s, end + length_of(population_tail)},
                            {g + length_of(population_lead), end}});
    }
    return pattern_match();
}

constexpr char amount_lead[] = "<span class=\"normal\" id=\"";
const char amount_id_end[] = "\">", amount_tail[] = "</span>";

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
    bool done[resource_count] = {};
    int left = resource_count;
    next_byte tag;
    // The population's match starts at the first "<img" after the last ">"
    // before its image name; a start that failed fails for every image name
    // up to its tag's end, so those are passed over.
    next_literal image_tag;
    position last_close = none, close_seen = 0, image_from = 0;

    explicit village_scan(const std::string& p) : page(p), tag(p, '<'), image_tag(p, image_tag_lead)
    {
    }

    void finish(int field, pattern_match match)
    {
        result.fields[field] = std::move(match);
        done[field] = true;
        --left;
    }

    void amount_lead_at(position at)
    {
        position name = at + length_of(amount_lead);
        // The four stores: every resource but the population.
        for (int i = 0; i < resource_population; ++i) {
            std::size_t name_size = std::char_traits<char>::length(resource_names[i]);
            if (!holds(page, name, resource_names[i]) ||
                !holds(page, name + name_size, amount_id_end))
                continue;
            if (done[i])
                return;
            position run = name + name_size + length_of(amount_id_end);
            position q = tag.at_or_after(run);
            // No "<" after this lead: none after a later one either.
            if (q == none) {
                for (int j = 0; j < resource_population; ++j)
                    if (!done[j])
                        finish(j, pattern_match());
            } else if (q > run && holds(page, q, amount_tail))
                finish(i, matched({{at, q + length_of(amount_tail)}, {run, q}}));
            return;
        }
    }

    void image_name_at(position at)
    {
        if (done[resource_population] || at < image_from)
            return;
        for (position p = at; p > close_seen; --p)
            if (page[p - 1] == '>') {
                last_close = p - 1;
                break;
            }
        close_seen = at;
        position s = image_tag.at_or_after(last_close == none ? 0 : last_close + 1);
        if (s == none || s + image_name_offset > at)
            return;
        position tag_end;
        pattern_match match = population_at(page, s, tag_end);
        if (match.found || tag_end == none)
            finish(resource_population, std::move(match));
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
// The bytes of the lead and of the image name that the block test below
// looks at, besides their first.
const position lead_equals = 11, lead_quote = length_of(amount_lead) - 1;
const position name_underscore = 3, name_last = length_of(image_name) - 1;
static_assert(amount_lead[0] == '<' && amount_lead[lead_equals] == '=' &&
                  amount_lead[lead_quote] == '"',
              "the lead's bytes");
static_assert(image_name[0] == 'i' && image_name[name_underscore] == '_' &&
                  image_name[name_last] == 'n',
              "the image name's bytes");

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
            (lead & (at[k] == '<') & (at[k + lead_equals] == '=') & (at[k + lead_quote] == '"')) |
            (image & (at[k] == 'i') & (at[k + name_underscore] == '_') &
             (at[k + name_last] == 'n')));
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
    for (; scan.left > 0 && at + block_size + lead_quote <= page.size(); at += block_size) {
        bool image = !scan.done[resource_population];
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
