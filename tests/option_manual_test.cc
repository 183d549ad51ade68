/*
 * Checks how option help text becomes roff for the manual page. manual_paragraph turns text with
 * backquote (bold) and brace (italic) marks into roff, or returns false with a reason;
 * manual_options builds the entries for the options. Each case compares the exact roff, so any
 * change to escaping or line breaking fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/option_manual.h"

TEST(option_manual, plain_text_in_roff)
{
    // value names a word to set in italic wherever it stands as a whole word; nullptr names none.
    const struct {
        const char* text;
        const char* value;
        const char* roff;
    } cases[] = {
        // Hyphens are minus signs where a reader types them; quotes and
        // backslashes are no escapes.
        {"a sign-in \"x\" C:\\dir", nullptr, "a sign\\-in \\(dqx\\(dq C:\\edir"},
        {"as `--proxy ''` or {BITS}", nullptr, "as \\fB\\-\\-proxy ''\\fR or \\fIBITS\\fR"},
        // Option words and the value, as whole words, in their faces.
        {"with --page or (--world=x); not-an--option", nullptr,
         "with \\fB\\-\\-page\\fR or (\\fB\\-\\-world\\fR=x); not\\-an\\-\\-option"},
        {"FILE, FILE's FILES and xFILE", "FILE",
         "\\fIFILE\\fR, \\fIFILE\\fR's FILES and xFILE"},
        {"`FILE` stays bold", "FILE", "\\fBFILE\\fR stays bold"},
        {"FILE`.tmp` and `watcher=`{NAME}", "FILE",
         "\\fIFILE\\fR\\fB.tmp\\fR and \\fBwatcher=\\fR\\fINAME\\fR"},
        // A sentence to a line; a line that would begin a request is not one.
        {"One. Two (3 s. at least). Three", nullptr, "One.\nTwo (3 s. at least).\nThree"},
        {".x and .y", nullptr, "\\&.x and .y"},
        {"'quoted' first", nullptr, "\\&'quoted' first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string roff;
        std::string reason;
        // A refused text ends the whole test here, showing its reason, before any roff is
        // compared.
        ASSERT_TRUE(manual_paragraph(c.text, c.value, roff, reason)) << reason;
        EXPECT_EQ(roff, c.roff);
    }
}

TEST(option_manual, an_open_mark_is_refused)
{
    // Each text leaves a mark open; the third closes its bold mark but not its italic one.
    for (const char* text : {"a `bold", "an {italic", "`b` and {i"}) {
        SCOPED_TRACE(text);
        std::string roff;
        std::string reason;
        EXPECT_FALSE(manual_paragraph(text, nullptr, roff, reason));
        // Only this phrase is checked, so the wording around it in the reason may change.
        EXPECT_NE(reason.find("no closing"), std::string::npos) << reason;
    }
}

TEST(option_manual, every_option_of_the_table_has_its_entry)
{
    std::string roff;
    std::string reason;
    ASSERT_TRUE(manual_options(roff, reason)) << reason;
    // Each tag is the start of one .TP entry: the option's names in bold and its value in italic,
    // then the first words of its description. "--" alone needs an entry too.
    for (const char* tag : {".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint ",
                            ".TP\n\\fB\\-\\-renew\\fR \\fIN\\fR\nSign in again after \\fIN\\fR polls",
                            ".TP\n\\fB\\-\\-from\\-report\\fR \\fIREPORT\\fR\n",
                            ".TP\n\\fB\\-\\-\\fR\nEnds the options.\n"})
        EXPECT_NE(roff.find(tag), std::string::npos) << tag;
}
