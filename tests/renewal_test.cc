#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <sstream>
#include <vector>

#include "session/watch.h"
#include "tests/support/fixtures.h"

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

// A clock set back, by hand or by a time service, must not take the
// report's times back with it.
TEST(watch, report_time_never_goes_back)
{
    const std::vector<std::vector<server_step>> pages = {
        answer({}, "<span class=\"normal\" id=\"rice\">42</span>"), answer({}, "")};
    loopback_server world(pages);
    std::ostringstream out;
    std::int64_t ahead = static_cast<std::int64_t>(std::time(nullptr)) + 1000;
    std::vector<std::int64_t> times = {ahead, ahead - 1000};
    watch_clock clock = real_clock();
    clock.now = [&] {
        std::int64_t now = times.front();
        times.erase(times.begin());
        return now;
    };
    watch_plan plan;
    plan.interval = 0;
    plan.max_polls = 2;
    cause_log causes;
    watch_signed_in(account(), "S=1", plan, hosts_at(1, world.port), out, causes, clock);
    std::string t = std::to_string(ahead);
    EXPECT_EQ(out.str(), t + "\t?\t?\t?\t42\t?\t\n" + t + "\t?\t?\t?\t?\t?\t\n");

    loopback_server again(pages);
    http_client client;
    EXPECT_EQ(poll_once(client, "S=1", hosts_at(1, again.port)).outcome, poll_fields);
    EXPECT_EQ(poll_once(client, "S=1", hosts_at(1, again.port)).outcome, poll_no_fields);
}
