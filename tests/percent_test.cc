#include <gtest/gtest.h>

#include "http/percent.h"

TEST(url_encode, escapes_all_but_letters_and_digits)
{
    struct {
        std::string text, expected;
    } cases[] = {
        {"", ""},
        {"/home.pl", "%2fhome%2epl"},
        {"\xc3\xa9", "%c3%a9"},
        {std::string(1, '\0'), "%00"},
        {"mixi_id=", "mixi%5fid%3d"},
        {"\xff", "%ff"},
        {"a b+c", "a%20b%2bc"},
        {"-._~", "%2d%2e%5f%7e"},
        {"AZaz09", "AZaz09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_encode(c.text), c.expected) << "text: " << c.text;
}

TEST(url_decode, undoes_escapes_once)
{
    struct {
        std::string text, expected;
    } cases[] = {
        {"", ""},
        {"%2F", "/"},
        {"%2f", "/"},
        {"a+b", "a+b"},
        {"%2541", "%41"},
        {"plain", "plain"},
        {"%4z", std::string(1, '\x04')},
        {"%00x", std::string("\0x", 2)},
        // Cut short by the end of the text: kept as it stands.
        {"ab%", "ab%"},
        {"ab%4", "ab%4"},
        // Two bytes that hold no number add nothing, and the walk goes on.
        {"%zzA", "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_decode(c.text), c.expected) << "text: " << c.text;
}

TEST(url_decode, reverses_url_encode_for_every_byte)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(url_decode(url_encode(all)), all);
    EXPECT_EQ(url_decode(url_encode(all + all)), all + all);
}
