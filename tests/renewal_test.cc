#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "session/watch.h"
#include "tests/support/fixtures.h"
#include "tests/support/metric_samples.h"
#include "tests/support/password_files.h"
#include "tests/support/watching.h"

TEST(renewal_pause, starts_at_the_interval_doubles_and_stops_at_half_an_hour)
{
    struct {
        std::int32_t interval, min_pause;
        std::vector<std::int32_t> pauses; // after 1, 2, 3, ... failures
    } cases[] = {
        {1, 30, {30, 60, 120, 240, 480, 960, 1800, 1800}},
        {100, 30, {100, 200, 400, 800, 1600, 1800, 1800}},
        {0, 1, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 1800}},
        {1800, 30, {1800, 1800}},
        // An interval beyond the half hour is never cut short.
        {3600, 30, {3600, 3600}},
        {INT32_MAX, 30, {INT32_MAX, INT32_MAX}},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> pauses;
        for (std::size_t failures = 1; failures <= c.pauses.size(); ++failures)
            pauses.push_back(renewal_pause(static_cast<int>(failures), c.interval, c.min_pause));
        EXPECT_EQ(pauses, c.pauses) << "interval " << c.interval;
        // Failures keep coming for weeks without the pause running over.
        EXPECT_EQ(renewal_pause(100000, c.interval, c.min_pause), c.pauses.back());
    }
}

namespace {

std::string ok(const std::vector<std::string>& head, const std::string& body = "")
{
    return response("HTTP/1.1 200 OK", head, body);
}

// The platform's two answers of one sign-in: its cookie, then the game's
// frame pointing at the proxy.
std::vector<std::vector<server_step>> platform_sign_in(int proxy_port)
{
    std::string frame = "<iframe src=\"http://127.0.0.1:" + std::to_string(proxy_port) +
                        "/g?x#st=tok\" id=\"app_content_6598\">";
    return {{send_step(ok({"Set-Cookie: BF_SESSION=9_a; path=/"}))}, {send_step(ok({}, frame))}};
}

} // namespace

// Pages without fields count toward a renewal; a poll that got no answer
// neither counts nor breaks the row. A failed attempt writes its error
// line as a comment and the next attempt follows after the pause.
TEST(watch, empty_pages_in_a_row_sign_in_again_until_it_works)
{
    const std::string rice = "<span class=\"normal\" id=\"rice\">42</span>";
    std::vector<server_step> signed_answer = {send_step(ok({}, "{p:5,ts:6,cd:c7,}"))};
    loopback_server proxy({signed_answer});
    std::vector<std::vector<server_step>> platform_scripts = {{send_step(ok({}))}};
    for (const auto& script : platform_sign_in(proxy.port))
        platform_scripts.push_back(script);
    loopback_server platform(platform_scripts);
    loopback_server world({{send_step(ok({}, rice))},
                           {send_step(ok({}, "please log in"))},
                           {close_step()},
                           {send_step(ok({}, "please log in"))},
                           {send_step(ok({"Set-Cookie: G=2; path=/"}))},
                           {send_step(ok({}, rice))}});

    settings hosts = hosts_at(platform.port, world.port);
    hosts.renew_min_pause_seconds = 0;
    std::ostringstream out;
    std::time_t before = std::time(nullptr);
    watch_plan plan;
    plan.interval = 0;
    plan.renew_after = 2;
    plan.max_polls = 5;
    cause_log causes;
    watch_signed_in({"me@x", "pw"}, "G=1;", plan, hosts, out, causes);

    std::string reports, comments;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        if (line[0] == '#') {
            comments += line + "\n";
            reports += "#\n";
        } else {
            reports += line + "\n";
        }
    }
    EXPECT_EQ(report_fields(reports.substr(0, reports.find('#')), before),
              (std::vector<std::string>{"?\t?\t?\t42\t?\t", "?\t?\t?\t?\t?\t", "?\t?\t?\t?\t?\t",
                                        "?\t?\t?\t?\t?\t"}));
    EXPECT_EQ(comments, "# renewal failed: Error: login failed.; next try in 0 s\n"
                        "# mixi ssid: BF_SESSION=***;\n"
                        "# 3gokushi ssid: G=***;\n"
                        "# interval =  0\n");
    EXPECT_EQ(report_fields(reports.substr(reports.rfind('#') + 2), before),
              std::vector<std::string>{"?\t?\t?\t42\t?\t"});

    std::vector<std::string> platform_requests = platform.requests();
    ASSERT_EQ(platform_requests.size(), 3u);
    for (int i : {0, 1})
        EXPECT_NE(platform_requests[i].find("email=me%40x&next_url=%2fhome%2epl&password=pw"),
                  std::string::npos)
            << i;
    std::vector<std::string> world_requests = world.requests();
    ASSERT_EQ(world_requests.size(), 6u);
    EXPECT_NE(world_requests[3].find("\nCookie: G=1;\n"), std::string::npos);
    EXPECT_NE(world_requests[5].find("\nCookie: G=2;\n"), std::string::npos);
}

// A clock corrected by a few seconds does not take the report's times
// back; a clock set back further was wrong, and its time is taken as it
// is, with a line on standard error, rather than holding the report at the
// wrong time.
TEST(watch, report_time_holds_only_through_small_steps_back)
{
    const std::int64_t t = 1700000000;
    struct {
        std::vector<std::int64_t> clock, report;
        std::string err;
    } cases[] = {
        {{t, t - 30, t - 60, t + 1}, {t, t, t, t + 1}, ""},
        {{t, t - 30, t - 1000, t - 995}, {t, t, t - 1000, t - 995},
         "the clock went back by 1000 s: the report's times go back with it\n"},
        {{t, t - 61, t - 61, t}, {t, t - 61, t - 61, t},
         "the clock went back by 61 s: the report's times go back with it\n"},
    };
    for (const auto& c : cases) {
        loopback_server world(std::vector<std::vector<server_step>>(
            c.clock.size(), answer({}, page_with_every_field)));
        std::ostringstream out, err;
        std::size_t next = 0;
        watch_clock clock = real_clock();
        clock.now = [&] { return c.clock.at(next++); };
        watch_plan plan;
        plan.interval = 0;
        plan.max_polls = static_cast<long long>(c.clock.size());
        cause_log causes;
        causes.err = &err;
        watch_signed_in(account(), "S=1", plan, hosts_at(1, world.port), out, causes, clock);
        std::string expected;
        for (std::int64_t time : c.report)
            expected += std::to_string(time) + "\t5\t6\t7\t8\t9\t\n";
        EXPECT_EQ(out.str(), expected);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(poll_once, fields_no_fields_and_no_page)
{
    loopback_server world({answer({}, "<span class=\"normal\" id=\"rice\">42</span>"),
                           answer({}, ""), {close_step()}});
    http_client client = test_client();
    EXPECT_EQ(poll_once(client, "S=1", hosts_at(1, world.port)).outcome, poll_fields);
    EXPECT_EQ(poll_once(client, "S=1", hosts_at(1, world.port)).outcome, poll_no_fields);
    EXPECT_EQ(poll_once(client, "S=1", hosts_at(1, world.port)).outcome, poll_no_page);

    // A server that keeps the connection open after the whole announced
    // page still sent a page: a session without fields, not an outage.
    loopback_server kept_open({{send_step("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<p/>"),
                                stall_step()}});
    client.limits.deadline_ms = 300;
    poll_result kept = poll_once(client, "S=1", hosts_at(1, kept_open.port));
    EXPECT_EQ(client.failure, failure_kept_open);
    EXPECT_EQ(kept.outcome, poll_no_fields);
}

namespace {

const std::string rice_page = "<span class=\"normal\" id=\"rice\">42</span>";
const std::string rice_fields = "?\t?\t?\t42\t?\t";
const std::string no_fields = "?\t?\t?\t?\t?\t";

// Loopback servers for sign-ins that all work, with the world's answers
// given: "L" a game sign-in, "V" a village page with rice, "A" one with
// every field, "X" a connection closed without an answer, "Q" a page
// without any field. The platform refuses as many sign-ins first as told.
struct servers {
    servers(const std::string& world_answers, int refusals = 0)
    {
        int sign_ins = 0;
        std::vector<std::vector<server_step>> world_scripts;
        for (char kind : world_answers) {
            sign_ins += kind == 'L';
            world_scripts.push_back(kind == 'L'   ? answer({"Set-Cookie: G=1; path=/"})
                                    : kind == 'V' ? answer({}, rice_page)
                                    : kind == 'A' ? answer({}, page_with_every_field)
                                    : kind == 'X' ? std::vector<server_step>{close_step()}
                                                  // A cookie of the page's own, as a load
                                                  // balancer may set.
                                                  : answer({"Set-Cookie: LB=x; path=/"}, "bye"));
        }
        proxy.reset(new loopback_server(std::vector<std::vector<server_step>>(
            sign_ins, answer({}, "p:5,ts:6,cd:c7,"))));
        std::vector<std::vector<server_step>> platform_scripts(refusals, answer({}));
        for (int i = 0; i < sign_ins; ++i)
            for (const auto& script : platform_sign_in(proxy->port))
                platform_scripts.push_back(script);
        platform.reset(new loopback_server(platform_scripts));
        world.reset(new loopback_server(world_scripts));
    }
    settings hosts() const { return hosts_at(platform->port, world->port); }

    std::unique_ptr<loopback_server> proxy, platform, world;
};

watch_plan renewing(std::int32_t interval, long long polls)
{
    watch_plan plan;
    plan.interval = interval;
    plan.renew_after = 1;
    plan.max_polls = polls;
    return plan;
}

} // namespace

// Nothing of a poll goes out with a renewal's sign-in: not its host, its
// cookie or its browser identification, nor a cookie its page set.
TEST(watch, every_sign_in_goes_out_as_the_first_one_of_the_run)
{
    servers s("LQLV");
    simulated_time time;
    std::ostringstream out;
    cause_log causes;
    EXPECT_EQ(watch({"me@x", "pw"}, renewing(0, 2), s.hosts(), out, causes, clock_of(time)), 0);
    std::vector<std::string> platform = s.platform->requests();
    ASSERT_EQ(platform.size(), 4u);
    EXPECT_EQ(platform[2], platform[0]);
    EXPECT_EQ(platform[3], platform[1]);
    std::vector<std::string> proxy = s.proxy->requests();
    ASSERT_EQ(proxy.size(), 2u);
    EXPECT_EQ(proxy[1], proxy[0]);
    std::vector<std::string> world = s.world->requests();
    ASSERT_EQ(world.size(), 4u);
    EXPECT_EQ(world[2], world[0]);
}

// A sign-in that fails, or works but brings no field, makes the next one
// wait its pause, doubling; only a page with fields starts afresh, and the
// first sign-in after one lets the renewal follow at once.
TEST(watch, a_sign_in_that_brought_no_field_makes_the_next_one_wait)
{
    servers s("LQLVQLQLV", 1);
    settings hosts = s.hosts();
    hosts.renew_min_pause_seconds = 30;
    simulated_time time;
    const std::int64_t t = time.now;
    std::ostringstream out;
    cause_log causes;
    EXPECT_EQ(watch({"me@x", "pw"}, renewing(0, 5), hosts, out, causes, clock_of(time)), 0);
    const std::string signed_in = "# mixi ssid: BF_SESSION=***;\n# 3gokushi ssid: G=***;\n"
                                  "# interval =  0\n";
    auto line = [](std::int64_t when, const std::string& fields) {
        return std::to_string(when) + "\t" + fields + "\n";
    };
    EXPECT_EQ(out.str(), "# sign-in failed: Error: login failed.; next try in 30 s\n" +
                             signed_in + line(t + 30, no_fields) +
                             "# sign-in brought no field; next try in 60 s\n" + signed_in +
                             line(t + 90, rice_fields) + line(t + 90, no_fields) + signed_in +
                             line(t + 90, no_fields) +
                             "# sign-in brought no field; next try in 30 s\n" + signed_in +
                             line(t + 120, rice_fields));
    EXPECT_EQ(time.pauses, (std::vector<std::int32_t>{30, 60, 0, 30}));
}

// The real schedule against a world whose sign-in works and whose page
// never shows a field: the interval 30 s, a renewal after each poll.
TEST(watch, a_day_of_a_world_without_fields_signs_in_a_few_times_an_hour)
{
    const int sign_ins = 60;
    std::string world_answers;
    for (int i = 0; i < sign_ins; ++i)
        world_answers += "LQ";
    servers s(world_answers);
    simulated_time time;
    const std::int64_t start = time.now;
    std::ostringstream out;
    cause_log causes;
    watch({"me@x", "pw"}, renewing(30, sign_ins), s.hosts(), out, causes, clock_of(time));

    // Each report line follows its sign-in at once: its time is the
    // sign-in's.
    std::vector<std::int64_t> times;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
        if (line[0] != '#')
            times.push_back(std::stoll(line) - start);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(sign_ins));
    ASSERT_GT(times.back(), 24 * 3600);
    auto in_hour_from = [&](std::int64_t from) {
        int count = 0;
        for (std::int64_t when : times)
            count += when >= from && when < from + 3600;
        return count;
    };
    EXPECT_LE(in_hour_from(0), 10);
    for (std::int64_t when : times) {
        if (when >= 3600) {
            EXPECT_LE(in_hour_from(when), 3) << when;
        }
    }
    int in_a_day = 0;
    for (std::int64_t when : times)
        in_a_day += when < 24 * 3600;
    RecordProperty("sign_ins_in_the_first_hour", in_hour_from(0));
    RecordProperty("sign_ins_in_a_day", in_a_day);
    std::cout << "platform sign-ins: " << in_hour_from(0) << " in the first hour, " << in_a_day
              << " in a day\n";
}

// The metrics file after a refused first sign-in, a page with every field,
// an ended session with a poll that got no answer in it, and a renewal
// whose page shows rice alone: each amount is the last one found.
TEST(watch, metrics_file_counts_polls_and_sign_ins_and_keeps_the_last_amounts)
{
    servers s("LAQXQLV", 1);
    settings hosts = s.hosts();
    hosts.platform_host = "http://127.0.0.1:" + std::to_string(s.platform->port);
    hosts.game_world_host = "http://127.0.0.1:" + std::to_string(s.world->port);
    hosts.version = "9.8.7";
    scratch_folder folder;
    watch_plan plan = renewing(10, 5);
    plan.renew_after = 2;
    plan.metrics_file = folder.path + "/village.prom";
    simulated_time time;
    const std::string t = std::to_string(time.now);
    const std::string t60 = std::to_string(time.now + 60);
    std::ostringstream out, err;
    cause_log causes;
    causes.err = &err;
    EXPECT_EQ(watch({"me@x", "pw"}, plan, hosts, out, causes, clock_of(time)), 0);
    EXPECT_EQ(time.pauses, (std::vector<std::int32_t>{30, 10, 10, 10}));

    std::ifstream file(plan.metrics_file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string w = "{watcher=\"village\"";
    EXPECT_EQ(metric_samples(text),
              (std::map<std::string, std::string>{
                  {"village_watch_build_info" + w + ",version=\"9.8.7\",platform_host=\"" +
                       hosts.platform_host + "\",game_interface_host=\"iface.test\"," +
                       "game_world_host=\"" + hosts.game_world_host + "\"}",
                   "1"},
                  {"village_watch_start_timestamp_seconds" + w + "}", t},
                  {"village_watch_polls_total" + w + "}", "5"},
                  {"village_watch_failed_polls_total" + w + "}", "3"},
                  {"village_watch_sign_ins_total" + w + "}", "3"},
                  {"village_watch_failed_sign_ins_total" + w + "}", "1"},
                  {"village_watch_last_poll_timestamp_seconds" + w + "}", t60},
                  {"village_watch_last_fields_timestamp_seconds" + w + "}", t60},
                  {"village_watch_resource_amount" + w + ",resource=\"wood\"}", "5"},
                  {"village_watch_resource_amount" + w + ",resource=\"stone\"}", "6"},
                  {"village_watch_resource_amount" + w + ",resource=\"iron\"}", "7"},
                  {"village_watch_resource_amount" + w + ",resource=\"rice\"}", "42"},
                  {"village_watch_population" + w + "}", "9"},
              }))
        << text;
    EXPECT_EQ(err.str().find("metrics"), std::string::npos) << err.str();
}
