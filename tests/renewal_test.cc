#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <utility>
#include <vector>

#include "session/poll.h"
#include "session/sign_in_budget.h"
#include "session/watch.h"
#include "tests/support/fixtures.h"
#include "tests/support/metric_samples.h"
#include "tests/support/password_files.h"
#include "tests/support/watch_fixtures.h"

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
    cause_log causes;
    watch({"me@x", "pw"}, plan, hosts, out, causes, stopping_after(5, real_clock()),
          signed_in_already("G=1;"));

    // After the interval line of the session signed in already.
    const std::string interval_line = "# interval =  0\n";
    ASSERT_EQ(out.str().compare(0, interval_line.size(), interval_line), 0) << out.str();
    std::string reports, comments;
    std::istringstream lines(out.str().substr(interval_line.size()));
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
        // The sign-in reads the clock first, at the first poll's time.
        std::vector<std::int64_t> readings = c.clock;
        readings.insert(readings.begin(), c.clock.front());
        std::size_t next = 0;
        watch_clock clock = real_clock();
        clock.now = [&] { return readings.at(next++); };
        watch_plan plan;
        plan.interval = 0;
        cause_log causes;
        causes.err = &err;
        watch(account(), plan, hosts_at(1, world.port), out, causes,
              stopping_after(static_cast<long long>(c.clock.size()), clock),
              signed_in_already("S=1"));
        std::string expected = "# interval =  0\n";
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
    village_reading kept = poll_once(client, "S=1", hosts_at(1, kept_open.port));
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
// without any field, "C" a page cut after its head and a few bytes, as a
// relay that drops it leaves it. The platform refuses as many sign-ins
// first as told.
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
                                    : kind == 'C'
                                        ? std::vector<server_step>{send_step(
                                              "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n"
                                              "<html><body><span class=\"normal\" id=\"wo"),
                                                                   close_step()}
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

watch_plan renewing(std::int32_t interval)
{
    watch_plan plan;
    plan.interval = interval;
    plan.renew_after = 1;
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
    EXPECT_EQ(watch({"me@x", "pw"}, renewing(0), s.hosts(), out, causes, stopping_after(2, clock_of(time))), 0);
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
    EXPECT_EQ(watch({"me@x", "pw"}, renewing(0), hosts, out, causes, stopping_after(5, clock_of(time))), 0);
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
    watch({"me@x", "pw"}, renewing(30), s.hosts(), out, causes, stopping_after(sign_ins, clock_of(time)));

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
    watch_plan plan = renewing(10);
    plan.renew_after = 2;
    plan.metrics_file = folder.path + "/village.prom";
    simulated_time time;
    const std::string t = std::to_string(time.now);
    const std::string t60 = std::to_string(time.now + 60);
    std::ostringstream out, err;
    cause_log causes;
    causes.err = &err;
    EXPECT_EQ(watch({"me@x", "pw"}, plan, hosts, out, causes, stopping_after(5, clock_of(time))), 0);
    EXPECT_EQ(time.pauses, (std::vector<std::int32_t>{30, 10, 10, 10}));

    std::string text = file_text(plan.metrics_file);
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

namespace {

// Standard output that keeps the simulated time at which each line ended.
struct timed_lines : std::streambuf {
    explicit timed_lines(const simulated_time& time) : time(time) {}

    const simulated_time& time;
    std::string current;
    std::vector<std::pair<std::int64_t, std::string>> lines;

protected:
    int_type overflow(int_type c) override
    {
        if (c == '\n') {
            lines.emplace_back(time.now, current);
            current.clear();
        } else if (c != traits_type::eof()) {
            current += static_cast<char>(c);
        }
        return traits_type::not_eof(c);
    }
};

// The times, from the start, of the lines that begin so.
std::vector<std::int64_t> times_of(const timed_lines& output, const std::string& start,
                                   std::int64_t from)
{
    std::vector<std::int64_t> times;
    for (const auto& line : output.lines)
        if (line.second.compare(0, start.size(), start) == 0)
            times.push_back(line.first - from);
    return times;
}

int count_within(const std::vector<std::int64_t>& times, std::int64_t from, std::int64_t to)
{
    int count = 0;
    for (std::int64_t when : times)
        count += when >= from && when < to;
    return count;
}

} // namespace

TEST(sign_in_budget, ten_in_the_first_hour_then_three_in_any_hour)
{
    const std::int64_t t = 1700000000;
    struct {
        const char* what;
        std::vector<std::int64_t> attempts; // from t
        std::int64_t now, next;             // from t
    } cases[] = {
        {"the first attempt of a run", {}, 0, 0},
        {"nine in the first minutes", {0, 30, 60, 90, 120, 150, 180, 210, 240}, 270, 270},
        // After the first hour, the hour before still holds three of them.
        {"ten in the first minutes", {0, 30, 60, 90, 120, 150, 180, 210, 240, 270}, 300,
         210 + 3600},
        // The sliding hour holds the end of the first one too.
        {"ten just before the first hour's end",
         {0, 3400, 3410, 3420, 3430, 3440, 3450, 3460, 3470, 3480}, 3490, 3460 + 3600},
        {"two in the last hour", {0, 3600, 7000}, 7100, 7100},
        {"three in the last hour", {0, 3600, 7000, 7100}, 7150, 3600 + 3600},
        // An attempt an hour old has left the window.
        {"three, the oldest an hour old", {0, 3600, 7000, 7100}, 7200, 7200},
        // Attempts that look newer than now, after the clock was set back a
        // day: the wait is an hour, not a day and an hour.
        {"a clock set back", {0, 4000, 90000, 90010, 90020}, 4000, 4000 + 3600},
    };
    for (const auto& c : cases) {
        sign_in_budget budget;
        for (std::int64_t when : c.attempts)
            count_sign_in(budget, t + when);
        EXPECT_EQ(next_sign_in_at(budget, t + c.now), t + c.next) << c.what;
    }
}

TEST(sign_in_budget, utc_time_text_gives_the_civil_date_and_time)
{
    struct {
        std::int64_t time;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {1700000000, "2023-11-14 22:13:20 UTC"},
        {951782400, "2000-02-29 00:00:00 UTC"},
        {1709251199, "2024-02-29 23:59:59 UTC"},
        {4102444799, "2099-12-31 23:59:59 UTC"},
        {-1, "1969-12-31 23:59:59 UTC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utc_time_text(c.time), c.text) << c.time;
}

// A world whose every session shows its fields once, then ends: the back-off
// starts afresh with each, and the budget alone holds the sign-ins. Past
// it the renewal waits, saying until when.
TEST(watch, a_spent_sign_in_budget_makes_the_renewal_wait_for_the_hour)
{
    std::string world_answers;
    for (int i = 0; i < 12; ++i)
        world_answers += "LVQ";
    servers s(world_answers);
    simulated_time time;
    timed_lines buffer(time);
    std::ostream out(&buffer);
    cause_log causes;
    const account who{"me@x", "pw"};
    const watch_plan plan = renewing(30);
    const settings hosts = s.hosts();
    watch_clock clock = clock_of(time);
    // Past the servers' sessions the stop comes at once, not at the end
    // of every network time limit.
    clock.stop = [&] {
        return time.now >= 1700000000 + 3600 || times_of(buffer, "# mixi ssid:", 0).size() >= 12;
    };
    EXPECT_EQ(watch(who, plan, hosts, out, causes, clock), 0);

    std::vector<std::int64_t> sign_ins = times_of(buffer, "# mixi ssid:", 1700000000);
    EXPECT_EQ(sign_ins,
              (std::vector<std::int64_t>{0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 3810}));
    std::vector<std::string> comments;
    for (const auto& line : buffer.lines)
        if (line.second.find("budget") != std::string::npos)
            comments.push_back(std::to_string(line.first - 1700000000) + " " + line.second);
    EXPECT_EQ(comments, std::vector<std::string>{"300 # sign-in budget spent; next try in 3510 "
                                                 "s, at 2023-11-14 23:16:50 UTC"});
    EXPECT_EQ(time.pauses.back(), 3510);
}

// A simulated day of worlds whose pages would start the back-off afresh
// with every session: the sign-ins stay within the budget.
TEST(watch, a_day_of_sessions_that_end_at_once_stays_within_the_sign_in_budget)
{
    const std::int64_t day = 24 * 3600;
    struct {
        const char* world;
        std::string session; // the world's answers for one session
        std::int32_t interval, renew_after;
    } cases[] = {
        {"fields once", "LVQ", 30, 1},
        {"fields once, interval 1", "LVQ", 1, 1},
        {"every second poll cut", "LVC", 30, 1},
    };
    for (const auto& c : cases) {
        const std::size_t sessions = 100;
        std::string world_answers;
        for (std::size_t i = 0; i < sessions; ++i)
            world_answers += c.session;
        servers s(world_answers);
        simulated_time time;
        const std::int64_t start = time.now;
        timed_lines buffer(time);
        std::ostream out(&buffer);
        cause_log causes;
        const account who{"me@x", "pw"};
        watch_plan plan = renewing(c.interval);
        plan.renew_after = c.renew_after;
        const settings hosts = s.hosts();
        watch_clock clock = clock_of(time);
        clock.stop = [&] {
            return time.now >= start + day ||
                   times_of(buffer, "# mixi ssid:", 0).size() >= sessions;
        };
        EXPECT_EQ(watch(who, plan, hosts, out, causes, clock), 0) << c.world;

        std::vector<std::int64_t> sign_ins = times_of(buffer, "# mixi ssid:", start);
        int first_hour = count_within(sign_ins, 0, 3600);
        int later_hour = 0;
        for (std::int64_t when : sign_ins)
            if (when >= 3600)
                later_hour = std::max(later_hour, count_within(sign_ins, when, when + 3600));
        int in_a_day = count_within(sign_ins, 0, day);
        EXPECT_EQ(first_hour, 10) << c.world;
        EXPECT_EQ(later_hour, 3) << c.world;
        EXPECT_LE(in_a_day, 10 + 23 * 3) << c.world;
        // The report goes on between the waits.
        EXPECT_GE(count_within(times_of(buffer, "1", start), 0, day), in_a_day) << c.world;
        std::cout << c.world << ": platform sign-ins: " << first_hour << " in the first hour, "
                  << later_hour << " at most in a later hour, " << in_a_day << " in a day\n";
    }
}
