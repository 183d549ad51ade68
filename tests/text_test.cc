#include <gtest/gtest.h>

#include "text/text.h"
#include "tests/support/work_cost.h"

typedef std::vector<std::string> pieces;

TEST(split, cuts_at_each_blank)
{
    struct {
        std::string text;
        pieces expected;
    } cases[] = {
        {"A B", {"A", "B"}},
        {"A  B", {"A", "", "B"}},
        {" A", {"", "A"}},
        {"A ", {"A"}},
        {"AB", {"AB"}},
        {"", {}},
        {"s=1; path=/", {"s=1;", "path=/"}},
        {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(" ", c.text), c.expected) << "text: " << c.text;
}

TEST(split, longer_or_empty_delimiter)
{
    struct {
        std::string delimiter, text;
        pieces expected;
    } cases[] = {
        // The whole delimiter is passed over, not its first byte alone.
        {"ab", "xabyab", {"x", "y"}},
        {"; ", "a; b; ", {"a", "b"}},
        {"aa", "aaa", {"", "a"}},
        {"", "abc", {"abc"}},
        {"", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.delimiter, c.text), c.expected) << "delimiter: " << c.delimiter;
}

TEST(replace_all, never_looks_back_into_replaced_text)
{
    struct {
        std::string text, from, to, expected;
    } cases[] = {
        {"\\\"X\\\"", "\\\"", "", "X"},
        // The pair a removal brings about begins before the position: it stays.
        {"\\\\\"\"", "\\\"", "", "\\\""},
        {"AA", "A", "AA", "AAAA"},
        {"no match", "\\\"", "", "no match"},
        {"", "\\\"", "", ""},
        {"{\\\"p\\\":1}", "\\\"", "", "{p:1}"},
        {"\\\\\"\"\\\"", "\\\"", "", "\\\""},
        {"\\\"\\\"\\", "\\\"", "-", "--\\"},
        {"abab", "ab", "b", "bb"},
        {"aaa", "aa", "", "a"},
        {"xAx", "A", "AAA", "xAAAx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replace_all(c.text, c.from, c.to), c.expected) << "text: " << c.text;
}

TEST(replace_all, takes_time_linear_in_the_text)
{
    // Removing each pair used to shift the rest of the text: over a minute
    // at 4 MB, where one pass takes milliseconds. Measured by the processor
    // time a byte costs at 4 MB and at a sixteenth of it: as much for one
    // pass, 16 times as much for shifting.
    auto pairs = [](std::size_t size) {
        std::string text;
        while (text.size() < size)
            text += "\\\"";
        return text + "x";
    };
    EXPECT_EQ(replace_all(pairs(4u << 20), "\\\"", ""), "x");
    std::string wrong;
    double growth = cost_growth(pairs,
                                [&wrong](const std::string& text) {
                                    std::string left = replace_all(text, "\\\"", "");
                                    if (left != "x")
                                        wrong = left;
                                },
                                4u << 20);
    EXPECT_EQ(wrong, "");
    EXPECT_LT(growth, 4) << "a byte costs " << growth << " times as much at 4 MB as at 256 kB";
}

TEST(replace_all, empty_pattern_ends)
{
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

TEST(to_int32, reads_like_the_c_library)
{
    struct {
        std::string text;
        std::int32_t expected;
    } cases[] = {
        {"30", 30},       {"abc", 0},          {"12x", 12},
        {"-1", -1},       {" \t\n+7", 7},      {"", 0},
        {"99999999999", 2147483647},           {"-99999999999", -2147483647 - 1},
        {"2147483647", 2147483647},            {"-2147483648", -2147483647 - 1},
        {"- 5", 0},       {"0042", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_int32(c.text), c.expected) << "text: " << c.text;
}
