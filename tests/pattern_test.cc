#include <gtest/gtest.h>

#include <chrono>

#include "session/pattern.h"

TEST(pattern, dot_stops_only_at_lf_and_cr)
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
    for (const auto& c : cases)
        EXPECT_EQ(search("a.b", c.subject).found, c.found) << "subject: " << c.subject;
}

TEST(pattern, negated_class_crosses_line_ends)
{
    EXPECT_EQ(group(search("<b>([^<]+)</b>", "<b>1\r\n2\f3</b>"), 1), "1\r\n2\f3");
}

TEST(pattern, escaped_dot_and_dot_in_class_stay_literal)
{
    EXPECT_FALSE(search("a\\.b", "a-b").found);
    EXPECT_TRUE(search("a\\.b", "a.b").found);
    EXPECT_FALSE(search("a[.]b", "a-b").found);
    EXPECT_TRUE(search("a[^.]b", "a\nb").found);
}

TEST(pattern, classes_are_ascii_only)
{
    EXPECT_FALSE(search("\\w", "\xe9\xc3\xa9\xff").found);
    EXPECT_FALSE(search("\\d", "\xb2\xb3\xb9").found);
    EXPECT_EQ(group(search("(\\w+)", "\xe9_a1\xe9"), 1), "_a1");
}

TEST(pattern, case_sensitive_and_not_multi_line)
{
    EXPECT_FALSE(search("ABC", "abc").found);
    EXPECT_FALSE(search("^b", "a\nb").found);
    EXPECT_FALSE(search("a$", "a\nb").found);
    EXPECT_TRUE(search("^a", "a\nb").found);
}

TEST(pattern, groups_by_number)
{
    pattern_match m = search("x(\\d+)(y)?(z)?", "--x12z x34y");
    EXPECT_TRUE(m.found);
    EXPECT_EQ(group(m, 0), "x12z");
    EXPECT_EQ(group(m, 1), "12");
    EXPECT_EQ(group(m, 2), "");
    EXPECT_EQ(group(m, 3), "z");
    EXPECT_EQ(group(m, 4), "");
    EXPECT_EQ(group(search("x(\\d+)", "none"), 1), "");
}

TEST(pattern, broken_pattern_is_no_match)
{
    EXPECT_FALSE(search("(unclosed", "(unclosed").found);
    EXPECT_FALSE(search("[z-a]", "z").found);
}

TEST(pattern, long_subjects_do_not_crash)
{
    // One line of a megabyte between the items.
    std::string line = "p:1," + std::string(1 << 20, 'x') + "ts:2," + std::string(1000, 'y') +
                       "cd:ab_3,";
    pattern_match m = search("p:(\\d+),.*ts:(\\d+),.*cd:(\\w+),", line);
    EXPECT_EQ(group(m, 1), "1");
    EXPECT_EQ(group(m, 2), "2");
    EXPECT_EQ(group(m, 3), "ab_3");

    std::string span = "<span class=\"normal\" id=\"wood\">" + std::string(1 << 20, '9') + "</span>";
    EXPECT_EQ(group(search("<span class=\"normal\" id=\"wood\">([^<]+)</span>", span), 1).size(),
              1u << 20);
    // A span that never closes makes the engine scan far, and still end.
    EXPECT_FALSE(search("<span class=\"normal\" id=\"wood\">([^<]+)</span>",
                        "<span class=\"normal\" id=\"wood\">" + std::string(1 << 20, '9'))
                     .found);
}

TEST(pattern, leftmost_match_with_leading_plain_characters)
{
    // The matcher starts where the pattern's leading characters first occur;
    // these patterns make that start wrong if it is taken too far or seen
    // without the text before it.
    struct {
        std::string pattern, subject;
        bool found;
        std::string group0;
    } cases[] = {
        {"ab?c", "xacxabc", true, "ac"},
        {"ab*c", "ac", true, "ac"},
        {"ab{0}c", "ac", true, "ac"},
        {"ab+c", "abbc", true, "abbc"},
        {"ab|c", "xc", true, "c"},
        {"ab(?<=xab)\\d", "yab1 xab2", true, "ab2"},
        {"ab(?<=xab)\\d", "xab2", true, "ab2"},
        {"ab\\b", "abc ab", true, "ab"},
        {"ab^", "ab", false, ""},
        {"abc", std::string(100000, 'a') + "abc", true, "abc"},
        {"abd", std::string(100000, 'a') + "abc", false, ""},
        {"id=\"w\">([^<]+)<", "<b id=\"w\"><i id=\"w\">9<", true, "id=\"w\">9<"},
    };
    for (const auto& c : cases) {
        pattern_match m = search(c.pattern, c.subject);
        EXPECT_EQ(m.found, c.found) << c.pattern;
        EXPECT_EQ(group(m, 0), c.group0) << c.pattern;
    }
}

TEST(pattern, hostile_subjects_are_given_up_in_bounded_time)
{
    struct {
        const char* name;
        std::string pattern, subject;
    } cases[] = {
        {"image tags that never close", "<img[^>]+ico_human.gif[^>]+> (\\d+) <span",
         [] {
             std::string s;
             while (s.size() < (4u << 20))
                 s += "<img ";
             return s;
         }()},
        {"items that never complete", "p:(\\d+),.*ts:(\\d+),.*cd:(\\w+),",
         [] {
             std::string s;
             while (s.size() < (4u << 20))
                 s += "p:1,";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(search(c.pattern, c.subject).found) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(search_time_limit_ms + 1500))
            << c.name;
    }
    // Within the limit the match is still found, also far into the page.
    std::string page;
    while (page.size() < (1u << 20))
        page += "<img src=\"x.gif\"> ";
    page += "<img src=\"ico_human.gif\"> 42 <span>";
    EXPECT_EQ(group(search("<img[^>]+ico_human.gif[^>]+> (\\d+) <span", page), 1), "42");
}
