// The page of the village: what reaches it is escaped, its history is
// bounded and read back from its own data block, a damaged block is told
// and left, and the charts break where the polls did.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "session/page.h"
#include "session/page_chart.h"
#include "session/page_html.h"
#include "tests/support/password_files.h"

namespace fs = std::filesystem;

namespace {

// Builds a poll in which every resource is shown and resource i holds base + i, so base 500 gives
// the amounts 500, 501, 502 and so on, as the written block line "p 1765000001 500 501 502 503
// 504" shows.
page_poll poll_at(std::int64_t time, long long base)
{
    page_poll poll;
    poll.time = time;
    for (int i = 0; i < resource_count; ++i) {
        poll.shown[i] = true;
        poll.amount[i] = base + i;
    }
    return poll;
}

// Sets only the time and leaves every other member at its default; the tests use it as a poll that
// saw no field, such as the failed poll of the chart test.
page_poll unseen_at(std::int64_t time)
{
    page_poll poll;
    poll.time = time;
    return poll;
}

// Compares two histories as far as the block carries them: interval, sign-ins, and each poll's
// time and shown flags. An amount is compared only where its field was shown, because an unshown
// amount is not kept, so the 77 set on a hidden field need not come back. poll_bytes is left out
// and checked on its own.
bool same_polls(const page_history& a, const page_history& b)
{
    if (a.polls.size() != b.polls.size() || a.sign_ins != b.sign_ins || a.interval != b.interval)
        return false;
    for (std::size_t i = 0; i < a.polls.size(); ++i) {
        if (a.polls[i].time != b.polls[i].time)
            return false;
        for (int f = 0; f < resource_count; ++f)
            if (a.polls[i].shown[f] != b.polls[i].shown[f] ||
                (a.polls[i].shown[f] && a.polls[i].amount[f] != b.polls[i].amount[f]))
                return false;
    }
    return true;
}

// Counts occurrences that may overlap, since each search resumes one byte past the last hit, so
// "aa" is found twice in "aaa". An empty text gives zero.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The d attribute of the first path of class "series NAME" in svg.
std::string path_of(const std::string& svg, const std::string& name)
{
    std::string start = "<path class=\"series " + name + "\" d=\"";
    std::size_t at = svg.find(start);
    // A missing series yields an empty string, so counts over it come out as zero instead of
    // failing the lookup.
    if (at == std::string::npos)
        return "";
    at += start.size();
    // The attribute runs up to the next double quote after its opening one.
    return svg.substr(at, svg.find('"', at) - at);
}

// Settings for a page at the given path with a 30-second interval. The local offset is nine hours
// whatever the instant, so the page's clock does not depend on the machine's time zone.
page_settings settings_at(const std::string& path)
{
    page_settings settings;
    settings.path = path;
    settings.watcher = "village";
    settings.world_host = "m7.3gokushi.jp";
    settings.interval = 30;
    settings.local_offset = [](std::int64_t) { return std::int64_t{9 * 3600}; };
    return settings;
}

// Every time in these tests is a second count from this base, so t0 + 1 appears in a written block
// as 1765000001.
const std::int64_t t0 = 1765000000;

} // namespace

TEST(page_html, every_text_that_reaches_the_page_is_escaped)
{
    // Each control byte, and each byte of a sequence that is no UTF-8, turns into the same
    // three-byte sequence, one per input byte. The last case's eight bad bytes (one, two, three
    // and two) give eight of them. Valid multi-byte text passes unchanged, and the five
    // HTML-special characters become entities.
    const struct {
        std::string text, escaped;
    } cases[] = {
        {"village", "village"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a&b \"c\" 'd'", "a&amp;b &quot;c&quot; &#39;d&#39;"},
        {"tab\there\x1b[31m\x7f", "tab\xEF\xBF\xBDhere\xEF\xBF\xBD[31m\xEF\xBF\xBD"},
        {"\xE6\x9D\x91 caf\xC3\xA9 \xF0\x9F\x8C\xBE", "\xE6\x9D\x91 caf\xC3\xA9 \xF0\x9F\x8C\xBE"},
        // Bytes that are no UTF-8: a lone continuation, an overlong "<", a
        // surrogate, a sequence cut at the end.
        {"\x80<\xC0\xBC\xED\xA0\x80\xE6\x9D", "\xEF\xBF\xBD&lt;\xEF\xBF\xBD\xEF\xBF\xBD"
                                              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                              "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(html_escaped(c.text), c.escaped) << c.text;

    // One sign-in and one poll give page_document something to draw besides the names under test.
    page_history history;
    history_add_sign_in(history, t0);
    history_add_poll(history, poll_at(t0, 100));
    page_view view;
    view.watcher = "<img src=x onerror=alert(1)>";
    view.world_host = "\"><svg onload=alert(2)>";
    view.refresh = 30;
    std::string page = page_document(history, view);
    // No tag written into the watcher's name may reach the page raw.
    EXPECT_EQ(page.find("<img"), std::string::npos);
    // Every onerror in the page must be the one inside the escaped name, so equal counts leave no
    // bare occurrence; the same holds for onload in the host.
    EXPECT_EQ(count_of(page, "onerror"), count_of(page, "&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_EQ(count_of(page, "onload"), count_of(page, "&quot;&gt;&lt;svg onload=alert(2)&gt;"));
    EXPECT_EQ(count_of(page, "&lt;img src=x onerror=alert(1)&gt;"), 2u); // title and heading
    EXPECT_EQ(count_of(page, "&lt;svg onload"), 2u);

    // Nothing runs and nothing is fetched.
    view.watcher = "village";
    view.world_host = "m7.3gokushi.jp";
    // With harmless names the page must still carry no script, no external reference and no "//"
    // at all, so it loads nothing beyond itself. Its only active parts are the refresh meta tag
    // and an inline dark-mode style.
    page = page_document(history, view);
    for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "<link", "//"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"30\">"), std::string::npos);
    EXPECT_NE(page.find("@media (prefers-color-scheme: dark)"), std::string::npos);
}

TEST(page_output, reloads_at_the_interval_but_not_more_often_than_every_30_s)
{
    scratch_folder folder;
    // The reload period is the interval, raised to at least 30 seconds: an interval of 5 gives
    // content="30", 300 stays 300, and a page set not to reload has no refresh tag at all.
    const struct {
        std::int32_t interval;
        bool reloads;
        const char* meta;
    } cases[] = {
        {5, true, "content=\"30\""},
        {300, true, "content=\"300\""},
        {300, false, nullptr},
    };
    for (const auto& c : cases) {
        page_output page;
        page_settings settings = settings_at(folder.path + "/v.html");
        settings.interval = c.interval;
        settings.reloads = c.reloads;
        // page_start answers with an empty string when all went well and with a message otherwise.
        EXPECT_EQ(page_start(page, settings), "");
        std::string text = page_text(page);
        if (c.meta)
            EXPECT_NE(text.find(std::string("<meta http-equiv=\"refresh\" ") + c.meta), std::string::npos);
        else
            EXPECT_EQ(text.find("http-equiv=\"refresh\""), std::string::npos);
    }
}

TEST(page_history, the_data_block_reads_back_what_the_page_was_written_with)
{
    page_history history;
    // A non-default interval, a sign-in before the first poll, negative and 18-digit amounts, a
    // hidden field and a poll that saw nothing together cover what the block must carry.
    history.interval = 45;
    history_add_sign_in(history, t0 - 5);
    history_add_poll(history, poll_at(t0, 1200));
    // poll_at with base -3 gives the amounts -3, -2, -1, 0 and 1.
    page_poll partial = poll_at(t0 + 45, -3);
    partial.shown[1] = false;
    partial.amount[1] = 77; // not shown: not kept
    history_add_poll(history, partial);
    history_add_poll(history, unseen_at(t0 + 90));
    history_add_poll(history, poll_at(t0 + 1000, 999999999999999999LL));
    // This sign-in lies before the last poll's time; the round trip must still bring the sign-ins
    // back just as history holds them.
    history_add_sign_in(history, t0 + 990);

    page_view view;
    view.watcher = "village";
    std::string page = page_document(history, view), block, reason;
    // page_block takes the data block out of the written page and gives a reason when it cannot.
    ASSERT_TRUE(page_block(page, block, reason)) << reason;
    // The block holds neither '<' nor '&', so the page carries it as it is and no markup can begin
    // inside it.
    EXPECT_EQ(block.find_first_of("<&"), std::string::npos);
    page_history read;
    ASSERT_TRUE(read_history_block(block, read, reason)) << reason;
    EXPECT_TRUE(same_polls(history, read)) << block;
    // poll_bytes, which same_polls leaves out, must come out of the read equal to the written
    // history's.
    EXPECT_EQ(read.poll_bytes, history.poll_bytes);
}

TEST(page_history, a_damaged_block_is_refused_whole_with_what_is_wrong)
{
    const std::string head = "village-watch history 1\ninterval 30\n";
    const std::string poll = "p 1765000000 1 2 3 4 5\n";
    // One poll line more than history_polls, the limit the message gives as 20000, so the block
    // ends with "end 20001 0".
    std::string too_many = head;
    for (std::size_t i = 0; i <= history_polls; ++i)
        too_many += poll;
    // The end line counts polls and then sign-ins and must match what precedes it. A last line
    // without its newline, a missing end, a short poll line, a non-numeric amount or one too large
    // for a signed 64-bit integer, and any line after the end are each refused with their own
    // reason.
    const struct {
        std::string block, reason;
    } cases[] = {
        {"", "it is empty"},
        {"village-watch history 2\ninterval 30\nend 0 0\n", "it does not begin with"},
        {head + poll + "end 1 0", "its last line is cut"},
        {head + poll, "it has no end line"},
        {head + poll + "end 2 0\n", "it counts 2 polls and 0 sign-ins but holds 1 and 0"},
        {head + "p 1765000000 1 2 x 4 5\nend 1 0\n", "line 3 holds a iron that is no number"},
        {head + "p 1765000000 1 2 3 4\nend 1 0\n", "line 3 is none of the block's lines"},
        {head + "p 17650000x0 1 2 3 4 5\nend 1 0\n", "line 3 holds no time"},
        {head + "p 1765000000 1 2 3 4 12345678901234567890\nend 1 0\n", "no number"},
        {head + "<script>\nend 0 0\n", "line 3 is none of the block's lines"},
        {"village-watch history 1\ninterval thirty\nend 0 0\n", "line 2 is no interval"},
        {head + "end 0 0\ns 1765000000\n", "line 4 follows its end"},
        {too_many + "end 20001 0\n", "it holds more than 20000 polls"},
    };
    // Each read starts on a history that already holds one poll. After a refusal it must still
    // hold just that poll, so a bad block changes nothing: the read is all or nothing.
    for (const auto& c : cases) {
        page_history history;
        history_add_poll(history, poll_at(t0, 1));
        std::string reason;
        EXPECT_FALSE(read_history_block(c.block, history, reason)) << c.reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(history.polls.size(), 1u) << c.reason;
    }
}

// The history keeps the last 14 days or the last 20,000 polls, whichever
// is less, and the sign-ins of those 14 days.
TEST(page_history, keeps_14_days_or_20000_polls_whichever_is_less)
{
    // At 30 s, 20,000 polls come before 14 days are full, so the newest 20,000 of 50,000 stay and
    // the first kept is poll 30,000. At 120 s, 14 days are 10,080 steps and both ends are kept, so
    // 10,081 polls stay, the first being poll 20,000 − 10,081 = 9,919. A hundred polls a minute
    // apart are all kept.
    const struct {
        std::int64_t step, polls;
        std::size_t kept;
        std::int64_t first;
    } cases[] = {
        {30, 50000, 20000, t0 + 30 * 30000},               // 20,000 polls are 6.9 days
        {120, 20000, 14 * 720 + 1, t0 + 120 * (20000 - 14 * 720 - 1)}, // 14 days are 10,080
        {60, 100, 100, t0},
    };
    for (const auto& c : cases) {
        page_history history;
        for (std::int64_t i = 0; i < c.polls; ++i) {
            // A sign-in every hundred polls, so there are old ones for the trimming to drop.
            if (i % 100 == 0)
                history_add_sign_in(history, t0 + i * c.step);
            history_add_poll(history, poll_at(t0 + i * c.step, i));
        }
        EXPECT_EQ(history.polls.size(), c.kept) << c.step;
        EXPECT_EQ(history.polls.front().time, c.first) << c.step;
        // The oldest sign-in left lies no further back than history_span from the newest poll, so
        // sign-ins are trimmed by time along with the polls.
        EXPECT_GE(history.sign_ins.front(), history.polls.back().time - history_span);
    }
}

// A 14-day history at the shortest interval, as the watch writes it after
// every poll: within the page's limit, with the cost of a write shown. Even
// amounts of 18 digits keep the page within it.
TEST(page_output, a_full_history_stays_within_the_limit)
{
    scratch_folder folder;
    // 14 × 2880 polls are 14 days at 30 s. In every 500 polls three see nothing, every 1000th
    // carries a sign-in, and the two bases give 7-digit and 18-digit amounts.
    for (long long base : {1234567LL, 123456789012345678LL}) {
        page_output page;
        page_settings settings = settings_at(folder.path + "/v.html");
        ASSERT_EQ(page_start(page, settings), "");
        for (std::int64_t i = 0; i < 14 * 2880; ++i) {
            page_poll poll = poll_at(t0 + i * 30, base + i);
            if (i % 500 < 3)
                poll = unseen_at(poll.time);
            if (i % 1000 == 0)
                history_add_sign_in(page.history, poll.time);
            history_add_poll(page.history, poll);
        }
        // Twenty writes through page_on_poll are timed. The average per write is printed, not
        // asserted; each write adds a poll and writes the page file again.
        const int writes = 20;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < writes; ++i)
            ASSERT_EQ(page_on_poll(page, poll_at(t0 + (14 * 2880 + i) * 30, base)), "");
        auto spent = std::chrono::steady_clock::now() - start;
        std::string text = file_text(settings.path);
        // The written page must stay within page_limit and exceed 100,000 bytes, which shows the
        // full history went into it.
        EXPECT_LE(text.size(), page_limit);
        EXPECT_GT(text.size(), 100000u);
        std::cout << "page of " << page.history.polls.size() << " polls, amounts from " << base
                  << ": " << text.size() << " bytes, "
                  << std::chrono::duration_cast<std::chrono::microseconds>(spent).count() / writes
                  << " us a write" << std::endl;
        // Read back whole.
        page_output again;
        // A fresh output started on the same file takes up the written history, which must equal
        // the one in memory.
        ASSERT_EQ(page_start(again, settings), "");
        EXPECT_TRUE(same_polls(again.history, page.history));
    }
}

TEST(page_output, the_history_survives_a_restart_and_a_damaged_one_is_told)
{
    scratch_folder folder;
    const std::string path = folder.path + "/v.html";
    page_output first;
    ASSERT_EQ(page_start(first, settings_at(path)), ""); // no file yet
    // Each event answers with an empty string when the page was written.
    EXPECT_EQ(page_on_sign_in(first, t0), "");
    EXPECT_EQ(page_on_poll(first, poll_at(t0 + 1, 500)), "");
    EXPECT_EQ(page_on_poll(first, poll_at(t0 + 31, 510)), "");

    page_output second;
    // A second output on the same path takes up both polls and the sign-in from the file.
    ASSERT_EQ(page_start(second, settings_at(path)), "");
    ASSERT_EQ(second.history.polls.size(), 2u);
    EXPECT_EQ(second.history.sign_ins.size(), 1u);
    EXPECT_EQ(page_on_poll(second, poll_at(t0 + 61, 520)), "");
    std::string text = file_text(path);
    // In the block each poll is "p", its time and its amounts. The sign-ins follow the polls as
    // "s" lines, and "end" counts both.
    EXPECT_NE(text.find("p 1765000001 500 501 502 503 504\n"), std::string::npos);
    EXPECT_NE(text.find("p 1765000061 520 521 522 523 524\ns 1765000000\nend 3 1\n"), std::string::npos);

    // Cutting 40 bytes loses the end line. Removing the line of the poll at t0 + 31 leaves the
    // end's count of 3 against 2 polls. A page without a block and a file one byte over page_limit
    // are refused as well.
    const struct {
        const char* name;
        std::string content;
        const char* line;
    } damaged[] = {
        {"cut.html", text.substr(0, text.size() - 40), "its history block has no end"},
        {"edited.html", text.substr(0, text.find("p 1765000031")) + text.substr(text.find("p 1765000061")),
         "it counts 3 polls and 1 sign-ins but holds 2 and 1"},
        {"other.html", "<!DOCTYPE html><p>someone else's page</p>", "it holds no history block"},
        {"large.html", std::string(page_limit + 1, ' '), "it is larger than a page (2000000 bytes)"},
    };
    // Each damaged file makes page_start return a message naming the path and the reason, and
    // leaves the history empty. The next poll still writes the page, which then holds a block of
    // its own with that one poll.
    for (const auto& d : damaged) {
        std::string at = folder.file(d.name, d.content);
        page_output page;
        EXPECT_EQ(page_start(page, settings_at(at)),
                  "the page " + at + " keeps no history to take up: " + d.line);
        EXPECT_TRUE(page.history.polls.empty());
        // The watch goes on with a history of its own.
        EXPECT_EQ(page_on_poll(page, poll_at(t0, 1)), "");
        EXPECT_NE(file_text(at).find("end 1 0\n"), std::string::npos);
    }
    // A folder standing where the page should be is reported at start.
    fs::create_directory(folder.path + "/folder.html");
    page_output page;
    EXPECT_EQ(page_start(page, settings_at(folder.path + "/folder.html")),
              "the page " + folder.path + "/folder.html keeps no history to take up: it is not a "
              "regular file");
    // It cannot be replaced either: told once.
    EXPECT_NE(page_on_poll(page, poll_at(t0, 1)), "");
    EXPECT_EQ(page_on_poll(page, poll_at(t0 + 30, 1)), "");
}

// Lines break at an outage (more than three intervals) and at a poll that
// did not show the field; the stretches without a seen poll are shaded; the
// sign-ins are marked; a column keeps one point.
TEST(page_chart, lines_break_at_outages_and_unseen_polls)
{
    page_history history;
    history.interval = 60;
    auto add = [&](std::int64_t minute, const page_poll& p) {
        page_poll q = p;
        q.time = t0 + minute * 60;
        history_add_poll(history, q);
    };
    history_add_sign_in(history, t0);
    // Minutes 0–9 are seen, 10 fails, 11–19 are seen, 20–23 are missing, 24–29 are seen, 30 lacks
    // stone and 31 is seen; every amount grows by one a minute.
    for (int m = 0; m < 10; ++m)
        add(m, poll_at(0, 100 + m));
    add(10, unseen_at(0));                 // a failed poll
    for (int m = 11; m < 20; ++m)
        add(m, poll_at(0, 100 + m));
    for (int m = 24; m < 30; ++m)          // 4 intervals without a poll
        add(m, poll_at(0, 100 + m));
    page_poll no_stone = poll_at(0, 130);
    no_stone.shown[1] = false;
    add(30, no_stone);
    add(31, poll_at(0, 131));
    // The second sign-in falls at minute 24, where the polls resume.
    history_add_sign_in(history, t0 + 24 * 60);

    chart_frame frame = frame_of(history, 0);
    frame.start = frame.end - 40 * 60; // a column per 20 s: every poll a point
    std::string wood = amount_chart(history, 0, frame);
    std::string stone = amount_chart(history, 1, frame);
    // Wood draws three lines, 0–9, 11–19 and 24–31. They break at the failed poll and at the
    // five-minute jump from 19 to 24, which exceeds three intervals. Their 10 + 9 + 8 points give
    // 27 commas, one per point.
    EXPECT_EQ(count_of(path_of(wood, "wood"), "M"), 3u) << wood;
    EXPECT_EQ(count_of(path_of(wood, "wood"), ","), 27u);
    // Stone breaks once more at minute 30, which leaves minute 31 as a line of one point, drawn as
    // a short stroke.
    EXPECT_EQ(count_of(path_of(stone, "stone"), "M"), 4u) << stone;
    EXPECT_EQ(count_of(path_of(stone, "stone"), " h0.1"), 1u); // the lone point after the "?"
    // There are two shaded gaps, for the failed poll and the outage, and two sign-in marks; the
    // last wood amount, 131, appears as a data value.
    EXPECT_EQ(count_of(wood, "<rect class=\"gap\""), 2u);
    EXPECT_EQ(count_of(wood, "<line class=\"sign-in\""), 2u);
    EXPECT_NE(wood.find("data-value=\"131\""), std::string::npos);

    std::string gains = gains_chart(history, frame);
    // Each line of n points gives n - 1 gains, of 60 an hour.
    EXPECT_EQ(count_of(path_of(gains, "wood"), ","), 24u);
    long long per_hour = 0;
    // Amounts rise by one a minute, so the recent gain comes out at 60 an hour.
    ASSERT_TRUE(recent_gain(history, 0, per_hour));
    EXPECT_EQ(per_hour, 60);

    // Over 48 hours of 30-second polls, a column of 240 s keeps one point,
    // the columns of both ends included.
    page_history dense;
    // 48 × 120 polls are 48 hours at 30 s. Those 48 hours make 720 columns of 240 s, and keeping
    // the columns at both ends gives 721 points.
    for (int i = 0; i < 48 * 120; ++i)
        history_add_poll(dense, poll_at(t0 + i * 30, i));
    std::string chart = amount_chart(dense, 0, frame_of(dense, 0));
    EXPECT_EQ(count_of(path_of(chart, "wood"), ","), 721u);
}

TEST(page_output, the_watchers_name_is_the_files_without_its_folder_and_html)
{
    // Both '/' and '\' end the folder part. Only a lowercase ".html" or ".htm" is cut, and only
    // once, and a name that would be left empty keeps its extension.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"village.html", "village"},
        {"/var/www/m7 main.htm", "m7 main"},
        {"C:\\watch\\village.HTML", "village.HTML"},
        {"C:\\watch\\v.html.html", "v.html"},
        {".html", ".html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_watcher_name(c.path), c.name) << c.path;
}
