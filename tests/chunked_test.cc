#include <gtest/gtest.h>

#include "tests/support/chunked_body.h"

TEST(decode_chunked, keeps_the_data_up_to_the_first_fault)
{
    struct {
        const char* name;
        std::string body, data;
        bool complete;
    } cases[] = {
        {"one chunk, lower-case size", "a\r\n0123456789\r\n0\r\n\r\n", "0123456789", true},
        {"upper-case size", "A\r\n0123456789\r\n0\r\n\r\n", "0123456789", true},
        {"mixed-case two digits", "1f\r\n" + std::string(31, 'x') + "\r\n1F\r\n" +
             std::string(31, 'y') + "\r\n0\r\n\r\n",
         std::string(31, 'x') + std::string(31, 'y'), true},
        {"several chunks", "3\r\nabc\r\n1\r\nd\r\n2\r\nef\r\n0\r\n\r\n", "abcdef", true},
        {"leading zeros", "0005\r\nhello\r\n000\r\n\r\n", "hello", true},
        {"extensions", "5;name=\"v;x\"\r\nhello\r\n2 \t;a;b=c\r\n, \r\n0;end\r\n\r\n",
         "hello, ", true},
        {"trailers skipped", "5\r\nhello\r\n0\r\nExpires: never\r\nX-Sum: 1\r\n\r\n", "hello",
         true},
        {"bytes after the last chunk ignored", "2\r\nok\r\n0\r\n\r\n5\r\nlater\r\n", "ok", true},
        {"LF line ends", "5\nhello\n0\n\n", "hello", true},
        {"CR LF inside the data is data", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n", true},
        {"last chunk alone", "0\r\n\r\n", "", true},
        {"last chunk without trailer end", "0\r\n", "", true},
        {"empty body", "", "", false},
        {"no last chunk", "5\r\nhello\r\n", "hello", false},
        {"cut in the size line", "5\r\nhello\r\n3", "hello", false},
        {"cut in the last chunk's line", "5\r\nhello\r\n0", "hello", false},
        {"cut in the data", "5\r\nhello\r\n9\r\nwor", "hellowor", false},
        {"cut before the data's line end", "5\r\nhello", "hello", false},
        {"cut between CR and LF", "5\r\nhello\r", "hello", false},
        {"size past the body", "ffff\r\nhello\r\n0\r\n\r\n", "hello\r\n0\r\n\r\n", false},
        {"largest size, past the body", "ffffffffffffffff\r\nabc", "abc", false},
        {"size that overflows", "2\r\nok\r\n10000000000000000\r\nabc\r\n0\r\n\r\n", "ok", false},
        {"many digits that overflow", "2\r\nok\r\n" + std::string(40, 'f') + "\r\nabc", "ok",
         false},
        {"data longer than its size", "5\r\nhelloX\r\n0\r\n\r\n", "hello", false},
        {"no digits", ";x\r\nabc\r\n0\r\n\r\n", "", false},
        {"not hex", "g\r\nabc\r\n0\r\n\r\n", "", false},
        {"sign before the size", "-5\r\nhello\r\n0\r\n\r\n", "", false},
        {"garbage after the size", "5x\r\nhello\r\n0\r\n\r\n", "", false},
        {"blank inside the size", "1 0\r\n" + std::string(16, 'x') + "\r\n0\r\n\r\n", "", false},
        {"blank before the size", " 5\r\nhello\r\n0\r\n\r\n", "", false},
        {"CR alone ends no line", "5\rhello\r\n0\r\n\r\n", "", false},
    };
    for (const auto& c : cases) {
        std::string body = c.body;
        EXPECT_EQ(decode_chunked(body), c.complete) << c.name;
        EXPECT_EQ(body, c.data) << c.name;
    }
}
