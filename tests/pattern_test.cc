/*
 * Checks two layers of searching. search and group form a reference regex engine whose rules are
 * pinned down first: a dot stops only at LF and CR, character classes are ASCII, matching is case
 * sensitive, ^ and $ hold only at the subject's ends, and a broken pattern matches nothing. Each
 * fixed search from page_formats is then held to that reference. On random pages assembled from
 * its pieces it must find the same spans, pick the groups a backtracking engine picks, cost linear
 * time on pages built to trouble it, and still find a valid answer far into a large page.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "session/page_formats.h"
#include "tests/support/patterns.h"
#include "tests/support/regex_search.h"
#include "tests/support/work_cost.h"

namespace {

// Group n of the reference search of the pattern in the subject.
std::string found_group(const std::string& pattern, const std::string& subject, std::size_t n)
{
    // Empty when the search finds nothing, and likewise for an unmatched or nonexistent group.
    return group(search(pattern, subject), subject, n);
}

} // namespace

TEST(regex_search, dot_stops_only_at_lf_and_cr)
{
    struct {
        std::string subject;
        bool found;
    } cases[] = {
        {"a-b", true},
        {"a\nb", false},
        {"a\rb", false},
        {"a\fb", true},
        {std::string("a\0b", 3), true},
        {"a\x85" "b", true},
        {"a\xe9" "b", true},
        {"a\xff" "b", true},
        {"a\vb", true},
    };
    // Apart from LF and CR every byte matches a dot, including NUL, form feed, vertical tab and
    // bytes above 0x7F.
    for (const auto& c : cases)
        EXPECT_EQ(search("a.b", c.subject).found, c.found) << "subject: " << c.subject;
}

TEST(regex_search, negated_class_crosses_line_ends)
{
    // A negated class has no such stop: it takes CR, LF and form feed.
    EXPECT_EQ(found_group("<b>([^<]+)</b>", "<b>1\r\n2\f3</b>", 1), "1\r\n2\f3");
}

TEST(regex_search, escaped_dot_and_dot_in_class_stay_literal)
{
    EXPECT_FALSE(search("a\\.b", "a-b").found);
    EXPECT_TRUE(search("a\\.b", "a.b").found);
    EXPECT_FALSE(search("a[.]b", "a-b").found);
    // "[^.]" excludes only the dot itself, so it matches a newline.
    EXPECT_TRUE(search("a[^.]b", "a\nb").found);
}

TEST(regex_search, classes_are_ascii_only)
{
    // Bytes above 0x7F are neither word characters nor digits, so only "_a1" counts as a word.
    EXPECT_FALSE(search("\\w", "\xe9\xc3\xa9\xff").found);
    EXPECT_FALSE(search("\\d", "\xb2\xb3\xb9").found);
    EXPECT_EQ(found_group("(\\w+)", "\xe9_a1\xe9", 1), "_a1");
}

TEST(regex_search, case_sensitive_and_not_multi_line)
{
    EXPECT_FALSE(search("ABC", "abc").found);
    // ^ and $ match only at the subject's start and end, never beside a newline.
    EXPECT_FALSE(search("^b", "a\nb").found);
    EXPECT_FALSE(search("a$", "a\nb").found);
    EXPECT_TRUE(search("^a", "a\nb").found);
}

TEST(regex_search, groups_by_number)
{
    const std::string subject = "--x12z x34y";
    // The first match is "x12z". Group 2 took no part and group 4 does not exist, and both read as
    // empty.
    pattern_match m = search("x(\\d+)(y)?(z)?", subject);
    EXPECT_TRUE(m.found);
    EXPECT_EQ(group(m, subject, 0), "x12z");
    EXPECT_EQ(group(m, subject, 1), "12");
    EXPECT_EQ(group(m, subject, 2), "");
    EXPECT_EQ(group(m, subject, 3), "z");
    EXPECT_EQ(group(m, subject, 4), "");
    EXPECT_EQ(found_group("x(\\d+)", "none", 1), "");
}

TEST(regex_search, broken_pattern_is_no_match)
{
    // An unclosed group and a reversed range give no match rather than an error.
    EXPECT_FALSE(search("(unclosed", "(unclosed").found);
    EXPECT_FALSE(search("[z-a]", "z").found);
}


namespace {

// Each fixed search with its pattern, as the reference spells it, and the
// pieces that pages made to trouble it are built from.
struct fixed_search {
    // name labels failures, find is compared with the reference search of pattern, and pieces are
    // joined at random into pages.
    const char* name;
    std::string pattern;
    pattern_match (*find)(const std::string&);
    std::vector<std::string> pieces;
};

// The village page's fields, each from the one pass that finds all five.
pattern_match find_wood(const std::string& page) { return find_village_fields(page).fields[0]; }
pattern_match find_stone(const std::string& page) { return find_village_fields(page).fields[1]; }
pattern_match find_iron(const std::string& page) { return find_village_fields(page).fields[2]; }
pattern_match find_rice(const std::string& page) { return find_village_fields(page).fields[3]; }
pattern_match find_population(const std::string& page)
{
    return find_village_fields(page).fields[4];
}

// Pages of every field's pieces, so that the fields' matches and near
// matches stand among each other's.
const std::vector<std::string> village_pieces = {
    "<span class=\"normal\" id=\"", "wood", "stone", "iron", "rice", "\">", "</span>", "<", "12",
    " ", "\n", "\r", "<span class=\"normal\" id=\"rice\">7</span>",
    "<span class=\"normal\" id=\"stone\">", "<img", "<img ", "ico_human", ".", ">", "gif",
    "ico_human.gif", "ico_human>gif", "> ", "> 4 <span", " <span", "x"};

// The village entries all share village_pieces, so each field is checked on pages where the other
// fields' spans and near misses surround it.
const fixed_search fixed_searches[] = {
    {"member id", member_id_pattern, find_member_id,
     {"BF_SESSION=", "BF_SESSION", "=", "1", "23", "_", ";", "x", "B"}},
    {"frame", frame_pattern, find_frame,
     {"<iframe src=\"", "http://", "\"", " id=\"app_content_", "\" id=\"app_content_", "x", "/",
      " ", "\n", "<iframe src=\"http://", "https://", "<iframe src=\"https", "s", "http", "://"}},
    {"address", address_pattern, find_address,
     {"http://", "/", "#", "#st=", "st=", "&", "x", ":", "\n", "h", "https://", "https", "s", "://"}},
    {"items", items_pattern, find_items,
     {"p:1,", "ts:2,", "cd:a,", "p:", "ts:", "cd:", "1", "23", "a_", ",", "\n", "\r", "x", " ",
      ":"}},
    {"amount", amount_pattern("wood"), find_wood,
     {"<span class=\"normal\" id=\"wood\">", "</span>", "<", "12", " ", "\n", "</span", "wood",
      "\t", "<span class=\"normal\" id=\"wood\">7</span>"}},
    {"population", population_pattern, find_population,
     {"<img", "<img ", " ", "ico_human", ".", ">", "gif", "\n", "\r", "1", "23", " <span", "x",
      "ico_human.gif", "ico_human>gif", "> ", "> 4 <span", "> 56"}},
    {"village: wood", amount_pattern("wood"), find_wood, village_pieces},
    {"village: stone", amount_pattern("stone"), find_stone, village_pieces},
    {"village: iron", amount_pattern("iron"), find_iron, village_pieces},
    {"village: rice", amount_pattern("rice"), find_rice, village_pieces},
    {"village: population", population_pattern, find_population, village_pieces},
};

// Appends whole units until the text reaches size, so it may pass size by less than one unit: head
// "p:1," with unit "ts:1," and size 12 gives 14 bytes. A head that is already long enough comes
// back unchanged.
std::string repeated(const std::string& head, const std::string& unit, std::size_t size)
{
    std::string text = head;
    while (text.size() < size)
        text += unit;
    return text;
}

} // namespace

TEST(fixed_search, same_matches_as_the_regex_on_random_pages)
{
    // A fixed seed gives the same 4000 pages per search on every run; each page joins 0 to 39
    // pieces.
    std::mt19937 random(9);
    for (const fixed_search& s : fixed_searches) {
        for (int i = 0; i < 4000; ++i) {
            std::string page;
            for (int n = random() % 40; n > 0; --n)
                page += s.pieces[random() % s.pieces.size()];
            pattern_match reference = search(s.pattern, page);
            pattern_match fixed = s.find(page);
            ASSERT_EQ(fixed.found, reference.found) << s.name << ": " << page;
            ASSERT_EQ(fixed.spans, reference.spans) << s.name << ": " << page;
        }
    }
}

TEST(fixed_search, picks_the_groups_a_backtracking_engine_picks)
{
    struct {
        const char* name;
        pattern_match (*find)(const std::string&);
        std::string page;
        std::vector<std::string> groups;
    } cases[] = {
        {"greedy items: last ts before the last cd", find_items,
         "x p:1,ts:2,ts:3,cd:a,ts:4,cd:b,ts:5,\n", {"p:1,ts:2,ts:3,cd:a,ts:4,cd:b,", "1", "4", "b"}},
        {"items on a later line", find_items, "p:1,ts:2,\rcd:a,\np:3,ts:4,cd:b,",
         {"p:3,ts:4,cd:b,", "3", "4", "b"}},
        {"no items without their commas", find_items, "p:1,ts:2cd:a,", {}},
        {"image name whose dot is the tag's end", find_population,
         "<img a ico_human>gif b> 7 <span", {"<img a ico_human>gif b> 7 <span", "7"}},
        {"population after the first >", find_population,
         "<img ico_human.gif x> <img a ico_human.gif b> 8 <span",
         {"<img a ico_human.gif b> 8 <span", "8"}},
        {"address: token up to the ampersand", find_address, "http://h:1/p?q#st=a%2Bb&x=1",
         {"http://h:1/p?q#st=a%2Bb", "h:1", "a%2Bb"}},
        {"address: st must follow the first #", find_address, "http://h/p#x#st=a", {}},
        {"address over https", find_address, "https://h:1/p#st=t", {"https://h:1/p#st=t", "h:1", "t"}},
        {"address: httpss is no scheme", find_address, "httpss://h/p#st=t", {}},
        {"frame over https", find_frame, "<iframe src=\"https://h/p#st=t\" id=\"app_content_1",
         {"<iframe src=\"https://h/p#st=t\" id=\"app_content_", "https://h/p#st=t"}},
        {"member id followed by an underscore", find_member_id,
         "BF_SESSION=12;BF_SESSION=034_x;", {"BF_SESSION=034_", "034"}},
        {"amount: a span holding a tag is passed over", find_wood,
         "<span class=\"normal\" id=\"wood\"><b>1</b></span>"
         "<span class=\"normal\" id=\"wood\">1,200 \n</span>",
         {"<span class=\"normal\" id=\"wood\">1,200 \n</span>", "1,200 \n"}},
    };
    // An empty group list means the search must find nothing. In the first case group 0 runs to
    // the last "cd:b,", so the ts group takes 4, the last ts before it.
    for (const auto& c : cases) {
        pattern_match m = c.find(c.page);
        ASSERT_EQ(m.found, !c.groups.empty()) << c.name;
        for (std::size_t n = 0; n < c.groups.size(); ++n)
            EXPECT_EQ(group(m, c.page, n), c.groups[n]) << c.name << ", group " << n;
    }
}

TEST(fixed_search, hostile_pages_cost_linear_time_and_valid_ones_match)
{
    // Hostile pages grow to 4 MiB.
    const std::size_t size = 4u << 20;
    struct {
        const char* name;
        pattern_match (*find)(const std::string&);
        const char* head;
        const char* unit;
    } hostile[] = {
        {"image tag that never closes", find_population, "<img ", "ico_human.gif "},
        {"image tags that never close", find_population, "", "<img "},
        {"items that never complete", find_items, "p:1,", "ts:1,"},
        {"items that never start", find_items, "", "p:1,"},
        {"one item per line", find_items, "", "p:1,ts:2,\n"},
        {"addresses that never reach a token", find_address, "", "http://"},
        {"frames that never close", find_frame, "", "<iframe src=\"http://"},
        {"amounts that never close", find_wood, "", "<span class=\"normal\" id=\"wood\">1"},
        {"image names in tags without a number", find_population, "", "<img ico_human.gif> "},
        {"image names without a picture", find_population, "", "ico_human.gif> "},
        {"frames over https that never close", find_frame, "", "<iframe src=\"https://"},
    };
    // Linear time, by the processor time a byte of the page costs at the
    // whole size and at a sixteenth of it: as much for a linear search, 16
    // times as much for a quadratic one.
    for (const auto& c : hostile) {
        // found gathers across every call, so a match at either size fails the case. The bound of
        // 4 lies between the ratio of 1 for a linear search and 16 for a quadratic one.
        bool found = false;
        double growth = cost_growth([&c](std::size_t n) { return repeated(c.head, c.unit, n); },
                                    [&](const std::string& page) { found = found || c.find(page).found; },
                                    size);
        EXPECT_FALSE(found) << c.name;
        EXPECT_LT(growth, 4) << c.name << ": a byte costs " << growth << " times as much at "
                             << size << " bytes as at a sixteenth of them";
    }

    // The engine's own limit made Boost give up on this answer.
    std::string answer = repeated("p:5,ts:6,cd:seven,", "ts:1,", 18 + 5 * 10000);
    pattern_match items = find_items(answer);
    EXPECT_EQ(group(items, answer, 1) + group(items, answer, 2) + group(items, answer, 3),
              "56seven");
    // About 4 MiB of image tags without the human icon come first, then one with it; the
    // population must still be found past all of them.
    std::string far = repeated("", "<img src=\"x.gif\"> ", size) +
                      "<img src=\"ico_human.gif\"> 42 <span>";
    EXPECT_EQ(group(find_population(far), far, 1), "42");
}

TEST(signed_values_fit, each_value_at_most_256_bytes)
{
    // For each of the three values, 256 bytes fit and one byte more does not. The cd value is made
    // of letters, the other two of digits.
    for (std::size_t at = 1; at <= 3; ++at) {
        std::string values[3] = {"1", "2", "c"};
        values[at - 1] = std::string(256, at == 3 ? 'c' : '7');
        std::string answer = "p:" + values[0] + ",ts:" + values[1] + ",cd:" + values[2] + ",";
        EXPECT_TRUE(signed_values_fit(find_items(answer))) << at;
        values[at - 1] += at == 3 ? "c" : "7";
        answer = "p:" + values[0] + ",ts:" + values[1] + ",cd:" + values[2] + ",";
        EXPECT_FALSE(signed_values_fit(find_items(answer))) << at;
    }
}
