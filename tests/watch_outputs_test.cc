// The reading of a poll as each output of the watch takes it: the report
// line on standard output and the values of the metrics file, poll by poll
// of one run of the watch itself.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "session/page.h"
#include "session/reading.h"
#include "session/watch.h"
#include "tests/support/fixtures.h"
#include "tests/support/metric_samples.h"
#include "tests/support/password_files.h"
#include "tests/support/watch_fixtures.h"

TEST(village_reading, amounts_as_numbers_and_as_report_fields)
{
    struct {
        shown_amount amount;
        bool number;
        long long value;
        std::string field;
    } cases[] = {
        {{true, "42"}, true, 42, "42\t"},
        {{true, "0123"}, true, 123, "0123\t"},
        {{true, "999999999999999999"}, true, 999999999999999999, "999999999999999999\t"},
        // Kept for the report line as the page wrote it, but no number.
        {{true, "9999999999999999999"}, false, 0, "9999999999999999999\t"},
        {{true, "1,000"}, false, 0, "1,000\t"},
        {{true, "-5"}, false, 0, "-5\t"},
        {{false, ""}, false, 0, "?\t"},
    };
    for (const auto& c : cases) {
        long long value = 0;
        EXPECT_EQ(amount_number(c.amount, value), c.number) << c.amount.text;
        EXPECT_EQ(value, c.value) << c.amount.text;
        village_reading reading;
        reading.amounts[resource_iron] = c.amount;
        EXPECT_EQ(report_fields(reading), "?\t?\t" + c.field + "?\t?\t") << c.amount.text;
    }
}

namespace {

const std::string game_cookie_head = "Set-Cookie: G=1; path=/";
const std::string signed_in_lines =
    "# mixi ssid: BF_SESSION=***;\n# 3gokushi ssid: G=***;\n# interval =  30\n";

// What the outputs hold after one poll: the lines on standard output since
// the poll before, and the metrics file's values.
struct after_poll {
    std::string out;
    std::map<std::string, std::string> metrics;
};

std::map<std::string, std::string> samples(long long polls, long long failed, int sign_ins,
                                           std::int64_t last_poll, std::int64_t last_fields,
                                           const std::vector<std::string>& amounts)
{
    const std::string w = "{watcher=\"village\"";
    std::map<std::string, std::string> values = {
        {"village_watch_polls_total" + w + "}", std::to_string(polls)},
        {"village_watch_failed_polls_total" + w + "}", std::to_string(failed)},
        {"village_watch_sign_ins_total" + w + "}", std::to_string(sign_ins)},
        {"village_watch_last_poll_timestamp_seconds" + w + "}", std::to_string(last_poll)},
        {"village_watch_last_fields_timestamp_seconds" + w + "}", std::to_string(last_fields)},
        {"village_watch_population" + w + "}", amounts[resource_population]},
    };
    for (int i = 0; i < resource_population; ++i)
        values["village_watch_resource_amount" + w + ",resource=\"" + resource_names[i] + "\"}"] =
            amounts[i];
    return values;
}

} // namespace

// A page with every amount, one with a stone the metrics cannot carry, no
// answer at all, a page without any amount (the session has ended) and the
// renewal after it: the report line prints each amount as the page wrote
// it, the metrics keep the last plain number of each.
TEST(watch_outputs, each_poll_reaches_the_report_line_and_the_metrics_file)
{
    const std::string partial_page = "<span class=\"normal\" id=\"stone\">1,000</span>"
                                     "<span class=\"normal\" id=\"rice\">42</span>";
    const std::string wood_page = "<span class=\"normal\" id=\"wood\">11</span>";
    loopback_server proxy({answer({}, "p:5,ts:6,cd:c7,"), answer({}, "p:5,ts:6,cd:c7,")});
    const std::string frame = "<iframe src=\"http://127.0.0.1:" + std::to_string(proxy.port) +
                              "/g#st=t\" id=\"app_content_6598\">";
    const std::vector<std::string> platform_cookie = {"Set-Cookie: BF_SESSION=9_a; path=/"};
    loopback_server platform({answer(platform_cookie), answer({}, frame), answer(platform_cookie),
                              answer({}, frame)});
    loopback_server world({answer({game_cookie_head}), answer({}, page_with_every_field),
                           answer({}, partial_page), {close_step()}, answer({}, "bye"),
                           answer({game_cookie_head}), answer({}, wood_page)});

    const std::int64_t t = 1700000000;
    const std::vector<std::string> first = {"5", "6", "7", "8", "9"};
    const std::vector<std::string> later = {"5", "6", "7", "42", "9"};
    const std::vector<std::string> last = {"11", "6", "7", "42", "9"};
    const std::string none = "?\t?\t?\t?\t?\t\n";
    const std::vector<after_poll> expected = {
        {signed_in_lines + std::to_string(t) + "\t5\t6\t7\t8\t9\t\n",
         samples(1, 0, 1, t, t, first)},
        {std::to_string(t + 30) + "\t?\t1,000\t?\t42\t?\t\n", samples(2, 0, 1, t + 30, t + 30, later)},
        {std::to_string(t + 60) + "\t" + none, samples(3, 1, 1, t + 60, t + 30, later)},
        {std::to_string(t + 90) + "\t" + none, samples(4, 2, 1, t + 90, t + 30, later)},
        {signed_in_lines + std::to_string(t + 90) + "\t11\t?\t?\t?\t?\t\n",
         samples(5, 2, 2, t + 90, t + 90, last)},
    };

    scratch_folder folder;
    watch_plan plan;
    plan.interval = 30;
    plan.renew_after = 1;
    plan.metrics_file = folder.path + "/village.prom";
    simulated_time time;
    std::ostringstream out;
    cause_log causes;
    std::vector<after_poll> seen;
    std::string::size_type told = 0;
    watch_clock clock = clock_of(time);
    clock.stop = [&] {
        std::map<std::string, std::string> values = metric_samples(file_text(plan.metrics_file));
        std::map<std::string, std::string> kept;
        for (const auto& value : samples(0, 0, 0, 0, 0, first))
            kept[value.first] = values[value.first];
        seen.push_back({out.str().substr(told), kept});
        told = out.str().size();
        return seen.size() == expected.size();
    };
    EXPECT_EQ(watch({"me@x", "pw"}, plan, hosts_at(platform.port, world.port), out, causes, clock),
              0);

    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].out, expected[i].out) << "poll " << i + 1;
        EXPECT_EQ(seen[i].metrics, expected[i].metrics) << "poll " << i + 1;
    }
    EXPECT_EQ(time.pauses, (std::vector<std::int32_t>{30, 30, 30}));
}

// The interval line follows every sign-in that worked, as the interval was
// given, and no sign-in that failed.
TEST(watch_outputs, the_interval_line_follows_a_sign_in_that_worked)
{
    struct {
        std::int32_t interval;
        bool signs_in;
        std::string out;
    } cases[] = {
        {-1, true, "# interval =  -1\n"},
        {0, true, "# interval =  0\n"},
        {3600, true, "# interval =  3600\n"},
        {30, false, "Error: login failed.\n"},
    };
    for (const auto& c : cases) {
        loopback_server world(c.signs_in ? std::vector<std::vector<server_step>>{answer(
                                               {}, page_with_every_field)}
                                         : std::vector<std::vector<server_step>>{});
        watch_plan plan;
        plan.interval = c.interval;
        std::ostringstream out;
        cause_log causes;
        sign_in_step refused = [](const account&, const settings&, const resolver&) {
            sign_in_result result;
            result.report.error = "Error: login failed.";
            return result;
        };
        int status = watch(account(), plan, hosts_at(1, world.port), out, causes,
                           stopping_after(1, real_clock()),
                           c.signs_in ? signed_in_already("S=1") : refused);
        EXPECT_EQ(status, c.signs_in ? 0 : 1) << c.interval;
        EXPECT_EQ(out.str().substr(0, out.str().find('\n') + 1), c.out) << c.interval;
        EXPECT_EQ(world.requests().size(), c.signs_in ? 1u : 0u) << c.interval;
    }
}

// The page of the village is one more output: every poll reaches its
// history, a "?" poll as a poll without amounts, the sign-in marked; a
// second run takes the history up from the file and adds to it.
TEST(watch_outputs, the_page_keeps_every_poll_across_runs)
{
    scratch_folder folder;
    watch_plan plan;
    plan.interval = 30;
    plan.page_file = folder.path + "/village.html";
    const std::int64_t t = 1700000000;
    for (int run = 0; run < 2; ++run) {
        loopback_server world({answer({}, page_with_every_field), {close_step()}});
        simulated_time time;
        time.now = t + 1000 * run;
        std::ostringstream out;
        cause_log causes;
        EXPECT_EQ(watch(account(), plan, hosts_at(1, world.port), out, causes,
                        stopping_after(2, clock_of(time)), signed_in_already("S=1")),
                  0);
    }

    page_output page;
    page_settings settings;
    settings.path = plan.page_file;
    EXPECT_EQ(page_start(page, settings), "");
    ASSERT_EQ(page.history.polls.size(), 4u);
    const std::int64_t times[] = {t, t + 30, t + 1000, t + 1030};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(page.history.polls[i].time, times[i]) << i;
        EXPECT_EQ(page.history.polls[i].shown[resource_wood], i % 2 == 0) << i;
    }
    EXPECT_EQ(page.history.polls[2].amount[resource_population], 9);
    EXPECT_EQ(page.history.sign_ins, (std::deque<std::int64_t>{t, t + 1000}));
}
