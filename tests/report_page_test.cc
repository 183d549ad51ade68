// A report turned into the page: as the terminal, tee and Windows
// PowerShell save it, while the watcher may still be writing.
#include <gtest/gtest.h>

#include <sstream>

#include "session/page_html.h"
#include "session/report_page.h"
#include "session/report_reading.h"
#include "session/run.h"
#include "tests/support/password_files.h"

namespace {

// text with its line ends as CR LF.
std::string crlf(const std::string& text)
{
    std::string out;
    // Each LF becomes CR LF, and any other byte stays as it is, so a text that already has CR LF
    // would end up with CR CR LF.
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// ASCII text as UTF-16 with its byte-order mark.
std::string utf16(const std::string& text, bool little)
{
    // The byte-order mark comes first, FF FE for little-endian or FE FF for big-endian. Each ASCII
    // byte then gets a zero byte after it (little) or before it (big), so "a" becomes 61 00 or 00
    // 61.
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : text)
        out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

// Three comment lines open the report, followed by five poll lines (the second has every amount
// "?"). A second sign-in line comes after the gap from 1765000120 to 1765000720, and an error line
// follows it. The cases below count five polls, no unread lines and two sign-ins from this report.
const std::string report =
    "# Ppasswd: # mixi ssid: BF_SESSION=***; BF_STAMP=***\n"
    "# 3gokushi ssid: SSID=***;\n"
    "# interval =  60\n"
    "1765000000\t100\t200\t300\t400\t50\t\n"
    "1765000060\t?\t?\t?\t?\t?\t\n"
    "1765000120\t102\t202\t302\t402\t50\t\n"
    // An outage of ten minutes, then a renewal.
    "# 3gokushi ssid: SSID=***;\n"
    "1765000720\t110\t?\t310\t410\t51\t\n"
    "Error: login failed.\n"
    "1765000780\t111\t211\t311\t411\t51\t\n";

} // namespace

TEST(report_reading, reads_every_form_a_report_is_saved_in)
{
    // The partial line "1765000840\t112\t2" has no line end yet. It must be left out of the polls
    // and set cut_last_line, while the five whole polls stay.
    const std::string cut = report + "1765000840\t112\t2";
    // There is no "# interval" line here. The expected interval is still 300, the step between the
    // first three polls, even though the last poll comes 8400 seconds after the one before it.
    const std::string no_interval = "1765000000\t1\t1\t1\t1\t1\t\n1765000300\t2\t2\t2\t2\t2\n"
                                    "1765000600\t3\t3\t3\t3\t3\t\n1765009000\t4\t4\t4\t4\t4\t\n";
    std::string long_report;
    // The polls are 30 seconds apart, so the last one is at 1765000000 + 29999 * 30. Only the last
    // 20,000 of the 30,000 are expected to be kept.
    for (int i = 0; i < 30000; ++i)
        long_report += std::to_string(1765000000 + i * 30) + "\t1\t2\t3\t4\t5\t\n";
    // polls and unread count the lines read. kept and sign_ins are the sizes of what the history
    // holds. When there is no interval line and too little to measure a step from, the interval is
    // expected to be 30.
    const struct {
        const char* name;
        std::string bytes;
        long long polls, unread;
        std::size_t kept, sign_ins;
        std::int32_t interval;
        bool cut;
        std::int64_t last_time;
    } cases[] = {
        {"UTF-8, LF", report, 5, 0, 5, 2, 60, false, 1765000780},
        {"UTF-8 with its mark, CR LF", "\xEF\xBB\xBF" + crlf(report), 5, 0, 5, 2, 60, false,
         1765000780},
        {"UTF-16 LE, CR LF", utf16(crlf(report), true), 5, 0, 5, 2, 60, false, 1765000780},
        {"UTF-16 BE", utf16(report, false), 5, 0, 5, 2, 60, false, 1765000780},
        {"cut last line", cut, 5, 0, 5, 2, 60, true, 1765000780},
        {"UTF-16 cut in a character", utf16(cut, true).substr(0, utf16(cut, true).size() - 1), 5,
         0, 5, 2, 60, true, 1765000780},
        {"no interval line: the usual step", no_interval, 4, 0, 4, 0, 300, false, 1765009000},
        {"lines that are no polls", "hello\n1765000000\t1\t2\t3\t4\n1765000000\t1\t2\t3\t4\t5\tx\n"
                                    "1765000000\t1\t2\t3\t4\t5\t\n",
         1, 3, 1, 0, 30, false, 1765000000},
        {"30,000 polls: the last 20,000", long_report, 30000, 0, 20000, 0, 30, false,
         1765000000 + 29999 * 30},
        {"empty", "", 0, 0, 0, 0, 30, false, 0},
    };
    // Every form must read without failing, including the empty input and a UTF-16 text cut in the
    // middle of a character.
    for (const auto& c : cases) {
        std::istringstream in(c.bytes);
        report_reading reading;
        ASSERT_TRUE(read_report(in, reading)) << c.name;
        EXPECT_EQ(reading.poll_lines, c.polls) << c.name;
        EXPECT_EQ(reading.unread_lines, c.unread) << c.name;
        EXPECT_EQ(reading.history.polls.size(), c.kept) << c.name;
        EXPECT_EQ(reading.history.sign_ins.size(), c.sign_ins) << c.name;
        EXPECT_EQ(reading.history.interval, c.interval) << c.name;
        EXPECT_EQ(reading.cut_last_line, c.cut) << c.name;
        // The last time is checked only when a poll was kept, so the empty case skips it.
        if (!reading.history.polls.empty()) {
            EXPECT_EQ(reading.history.polls.back().time, c.last_time) << c.name;
        }
    }
    // What the polls showed, "?" kept as not shown; the sign-in of the
    // renewal at the poll after it.
    std::istringstream in(utf16(crlf(report), true));
    report_reading reading;
    ASSERT_TRUE(read_report(in, reading));
    const page_history& h = reading.history;
    // Poll 1 is the all-"?" line, so its first amount is not shown.
    EXPECT_FALSE(h.polls[1].shown[0]);
    EXPECT_EQ(h.polls[3].amount[0], 110);
    // Poll 3 is the first after the outage, and its second amount is "?".
    EXPECT_FALSE(h.polls[3].shown[1]);
    EXPECT_EQ(h.polls[4].amount[4], 51);
    // The first sign-in takes the first poll's time, from the ssid line at the top of the report.
    EXPECT_EQ(h.sign_ins[0], 1765000000);
    // The renewal's ssid line comes before the poll at 1765000720, so that poll's time is the
    // second sign-in.
    EXPECT_EQ(h.sign_ins[1], 1765000720);
}

TEST(report_page, the_page_is_named_after_the_report)
{
    const struct {
        const char* report;
        const char* page;
    } cases[] = {
        {"village.tsv", "village.html"},
        {"C:\\watch\\village.txt", "C:\\watch\\village.html"},
        {"/home/me/.village", "/home/me/.village.html"},
        {"logs.d/village", "logs.d/village.html"},
    };
    // The extension is replaced by ".html", or ".html" is appended when there is none. A leading
    // dot, as in ".village", or a dot inside a folder name, as in "logs.d", counts as no
    // extension.
    for (const auto& c : cases)
        EXPECT_EQ(page_path_for(c.report), c.page) << c.report;
}

// The program's own command: the page of a report, named on standard output.
TEST(report_page, one_command_of_the_program_makes_the_page)
{
    scratch_folder folder;
    // The report is saved as UTF-16 LE with CR LF and a cut last line "17650". Each run that reads
    // it warns on standard error and still makes the page.
    const std::string tsv = folder.file("village.tsv", utf16(crlf(report + "17650"), true));
    // Beside the report, in the report's folder as written (with "\\" on
    // Windows).
    const std::string beside = tsv.substr(0, tsv.size() - 4) + ".html";
    // A name that is text for the page, and a file name on every system.
    const std::string named = folder.path + "/a&b's.html";
    // This file has an interval line but no poll line, so a run given it fails.
    const std::string empty = folder.file("empty.tsv", "# interval =  30\n");
    // The settings name m1 as the host. Finding m7 on the first page at the end shows that --world
    // is used over them.
    settings hosts;
    hosts.game_world_host = "m1.3gokushi.jp";
    // An empty page means no page is expected, and nothing is read back for that case.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err, page;
    } cases[] = {
        {{"--from-report", tsv, "--world", "m7.3gokushi.jp"}, 0, beside + "\n",
         "the report " + tsv + ": its last line has no line end yet, left out\n", beside},
        {{"--from-report=" + tsv, "--page", named}, 0, named + "\n",
         "the report " + tsv + ": its last line has no line end yet, left out\n", named},
        {{"--from-report", folder.path + "/none.tsv"}, 1, "",
         "the report " + folder.path + "/none.tsv cannot be read\n", ""},
        {{"--from-report", empty}, 1, "",
         "the report " + empty + " holds no poll line (a time and five amounts)\n",
         ""},
        {{"--from-report", tsv, "--page", tsv}, 1, "",
         "the page would replace the report " + tsv + ": name another with --page\n", ""},
        {{"--from-report", tsv, "me@example.com"}, 1, "",
         "usage: w [options] mail [passwd] [interval]\n--from-report takes no address, password "
         "or interval (argument 3)\n",
         ""},
    };
    for (const auto& c : cases) {
        // "w" stands as the program name, which the usage line repeats.
        std::vector<const char*> argv = {"w"};
        for (const std::string& a : c.args)
            argv.push_back(a.c_str());
        std::istringstream in;
        std::ostringstream out, err;
        int status = run(static_cast<int>(argv.size()), argv.data(), hosts, in, out, err);
        EXPECT_EQ(status, c.status) << c.args[0];
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
        if (c.page.empty())
            continue;
        std::string page = file_text(c.page), block, reason;
        // Both pages come from the same report, so each block must hold the same "end 5 2".
        ASSERT_TRUE(page_block(page, block, reason)) << reason;
        EXPECT_NE(block.find("end 5 2\n"), std::string::npos) << block;
        // A page made from a saved report is expected to carry no refresh meta tag.
        EXPECT_EQ(page.find("http-equiv=\"refresh\""), std::string::npos);
    }
    EXPECT_NE(file_text(beside).find("<strong>m7.3gokushi.jp</strong>"), std::string::npos);
    // The heading is the page's file name less ".html", with & and ' written as HTML entities.
    EXPECT_NE(file_text(named).find("<h1>a&amp;b&#39;s</h1>"), std::string::npos);
}
