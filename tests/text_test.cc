#include <gtest/gtest.h>

#include <chrono>

#include "text/text.h"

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
    // here, where one pass takes milliseconds.
    std::string pairs;
    while (pairs.size() < (4u << 20))
        pairs += "\\\"";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(replace_all(pairs + "x", "\\\"", ""), "x");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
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
