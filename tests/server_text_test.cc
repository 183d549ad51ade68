/*
 * Checks printable_text against a table of byte strings. Well-formed UTF-8 passes, including
 * multi-byte blanks, grouping marks and four-byte characters, and so does the empty string. It
 * rejects ASCII and C1 controls (raw or UTF-8 encoded), bare non-UTF-8 bytes, overlong and cut
 * sequences, surrogates, values past the last code point, and the bidi marks, embeddings,
 * overrides and isolates.
 */
#include <gtest/gtest.h>

#include "text/server_text.h"

TEST(printable_text, utf8_without_controls)
{
    // Each row pairs an input with the verdict printable_text must give; the name only labels a
    // failing row.
    struct {
        const char* name;
        std::string text;
        bool printable;
    } cases[] = {
        {"digits", "1200", true},
        {"empty", "", true},
        {"grouping and blanks", "1,200 3\xc2\xa0" "4\xe2\x80\xaf" "5\xe3\x80\x80", true},
        {"four-byte character", "\xf0\x9f\x8c\xbe" "9", true},
        {"last code point", "\xf4\x8f\xbf\xbf", true},
        {"tab", "1\t2", false},
        {"escape", "\x1b[2J", false},
        {"DEL", "\x7f", false},
        {"raw CSI byte", "\x9b" "2J", false},
        {"C1 as UTF-8", "\xc2\x9b" "2J", false},
        {"C1 first", "\xc2\x80", false},
        {"C1 last", "\xc2\x9f", false},
        {"Latin-1 byte", "1\xa0", false},
        {"overlong", "\xc0\xb1", false},
        {"overlong three bytes", "\xe0\x80\xb1", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"cut", "\xe2\x80", false},
        {"arabic letter mark", "\xd8\x9c", false},
        {"left-to-right mark", "\xe2\x80\x8e", false},
        {"right-to-left mark", "\xe2\x80\x8f", false},
        {"embedding", "\xe2\x80\xaa", false},
        {"override", "\xe2\x80\xae", false},
        {"isolate", "\xe2\x81\xa6", false},
        {"pop isolate", "\xe2\x81\xa9", false},
        {"word joiner is no bidi control", "\xe2\x81\xa0", true},
        {"narrow space next to them", "\xe2\x80\xaf", true},
    };
    // The name is streamed into the failure message, so one bad row shows which it is while the
    // rest still run.
    for (const auto& c : cases)
        EXPECT_EQ(printable_text(c.text), c.printable) << c.name;
}
