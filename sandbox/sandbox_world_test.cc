// The world server driven over loopback the way the watcher drives it:
// login with the proxy's triple, the village page and its size.
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/test_client.h"
#include "sandbox/test_steps.h"

namespace {

class sandbox_world_service : public ::testing::Test {
protected:
    sandbox_process box;
    // Each test gets its own box with default settings.
    void SetUp() override { ASSERT_TRUE(start_sandbox(box, {})); }
};

TEST_F(sandbox_world_service, world_login_sets_a_scratch_cookie_then_the_session)
{
    std::string token = app_token(box);
    game_triple triple;
    ASSERT_TRUE(
        read_triple(make_request(box, make_request_query(token), platform_io).body, triple));
    // The triple comes from the proxy's make_request answer for the platform's app token, the same
    // steps the watcher takes.
    raw_response r = world_login(box, world_login_target(triple), test_agent);
    EXPECT_TRUE(framed(r));
    EXPECT_EQ(302, r.status);
    EXPECT_EQ(std::vector<std::string>{"/village.php"}, header_values(r, "Location"));
    std::vector<std::string> cookies = header_values(r, "Set-Cookie");
    ASSERT_EQ(2u, cookies.size());
    // The scratch cookie comes first and the session cookie second. The SSID must be at least 16
    // lowercase hex digits, marked HttpOnly.
    EXPECT_EQ("tmp=1; path=/", cookies[0]);
    EXPECT_TRUE(std::regex_match(cookies[1], std::regex("SSID=[0-9a-f]{16,}; path=/; HttpOnly")))
        << cookies[1];
}

TEST_F(sandbox_world_service, world_login_refuses_anything_but_an_issued_triple)
{
    std::string token = app_token(box);
    game_triple t;
    ASSERT_TRUE(read_triple(make_request(box, make_request_query(token), platform_io).body, t));
    std::string good = world_login_target(t);
    game_triple other_p = t, other_cd = t, other_ts = t;
    // Appending a character or moving ts back one second gives a triple that was never issued.
    other_p.p += "1";
    other_cd.cd += "0";
    other_ts.ts = std::to_string(std::stoll(t.ts) - 1);
    struct login_case {
        const char* name;
        std::string target;
        std::string agent;
    };
    const std::vector<login_case> cases = {
        {"other p", world_login_target(other_p), test_agent},
        {"other cd", world_login_target(other_cd), test_agent},
        {"other ts", world_login_target(other_ts), test_agent},
        {"cd escaped", replace_once(good, "c0ffee_", "c0ffee%5f"), test_agent},
        {"no ch", replace_once(good, "&ch=m", ""), test_agent},
        {"ch other", replace_once(good, "&ch=m", "&ch=x"), test_agent},
        {"keys reordered", "/login.php?cd=" + t.cd + "&ts=" + t.ts + "&p=" + t.p + "&ch=m",
         test_agent},
        {"no user agent", good, ""},
        {"other user agent", good, "Mozilla/5.0 (test) Firefox/4"},
    };
    for (const login_case& c : cases) {
        SCOPED_TRACE(c.name);
        raw_response r = world_login(box, c.target, c.agent);
        EXPECT_TRUE(framed(r));
        // A refused login still gets a framed 200 page but no Set-Cookie header, whatever its
        // case.
        EXPECT_EQ(200, r.status);
        EXPECT_EQ(0, set_cookie_count_any_case(r));
    }
    // Still good after all those attempts.
    EXPECT_EQ(302, world_login(box, good, test_agent).status);
}

TEST_F(sandbox_world_service, village_page_needs_the_world_session)
{
    std::string ssid = enter_world(box);
    // enter_world returns the cookie piece "SSID=...;", starting at offset 0 and ending in a
    // semicolon.
    ASSERT_EQ(0u, ssid.find("SSID="));
    ASSERT_EQ(';', ssid.back());
    std::string bare = ssid.substr(0, ssid.size() - 1);
    struct village_case {
        const char* name;
        std::string cookie;
        std::string agent;
        bool shown;
    };
    const std::vector<village_case> cases = {
        {"session piece with semicolon", ssid, test_agent, true},
        {"session piece without semicolon", bare, test_agent, true},
        {"no cookie", "", test_agent, false},
        {"scratch cookie only", "tmp=1;", test_agent, false},
        {"made-up session", "SSID=00112233445566778899aabbccddeeff;", test_agent, false},
        {"other user agent", ssid, "curl/8", false},
    };
    for (const village_case& c : cases) {
        SCOPED_TRACE(c.name);
        raw_response r = village(box, c.cookie, c.agent);
        EXPECT_TRUE(framed(r));
        EXPECT_EQ(200, r.status);
        EXPECT_EQ(c.shown, read_village(r.body).found);
        if (!c.shown) {
            // A refused page carries no resource span and no population icon, only a prompt to log
            // in.
            EXPECT_EQ(std::string::npos, r.body.find("<span class=\"normal\""));
            EXPECT_EQ(std::string::npos, r.body.find("ico_human"));
            EXPECT_NE(std::string::npos, r.body.find("log in"));
        }
    }
}

// The amounts follow one clock: the seconds read off the wood amount must
// explain every other amount, and move on with real time. The world's
// clock starts after this test's, so that its seconds can never be more
// than the test has waited, however slowly the world comes up.
TEST(sandbox_world_clock, village_amounts_grow_with_time)
{
    // The test's clock starts before the box, so the world's seconds can never exceed what the
    // test measures.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    sandbox_process box;
    ASSERT_TRUE(start_sandbox(box, {}));
    std::string ssid = enter_world(box);
    ASSERT_FALSE(ssid.empty());
    village_numbers before = read_village(village(box, ssid, test_agent).body);
    // Sleeping 2.1 seconds guarantees that the whole seconds shown advance by at least 2, wherever
    // the first reading fell inside its second.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    village_numbers after = read_village(village(box, ssid, test_agent).body);
    double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(before.found);
    ASSERT_TRUE(after.found);

    long long seconds[2];
    const village_numbers* both[2] = {&before, &after};
    for (int i = 0; i < 2; ++i) {
        const village_numbers& n = *both[i];
        // The amounts satisfy wood = 1200 + 3t, so t is read back from wood. For example, wood
        // 1209 gives t = 3, and the checks then expect stone 986, iron 1506, rice 2212 and
        // population 340, since 3 / 10 is 0.
        ASSERT_EQ(0, (n.wood - 1200) % 3);
        long long t = (n.wood - 1200) / 3;
        seconds[i] = t;
        EXPECT_EQ(980 + 2 * t, n.stone);
        EXPECT_EQ(1500 + 2 * t, n.iron);
        EXPECT_EQ(2200 + 4 * t, n.rice);
        EXPECT_EQ(340 + t / 10, n.population);
    }
    EXPECT_GE(seconds[0], 0);
    EXPECT_GE(seconds[1] - seconds[0], 2);
    // One second of slack is allowed over the measured wait.
    EXPECT_LE(static_cast<double>(seconds[1]), waited + 1.0);
    EXPECT_GT(after.wood, before.wood);
    EXPECT_GT(after.stone, before.stone);
    EXPECT_GT(after.iron, before.iron);
    EXPECT_GT(after.rice, before.rice);
}

// ---- sessions that end ----

bool shows_village(const sandbox_process& box, const std::string& ssid)
{
    // Each call shows one page, so it counts against the session's page limit and against the
    // world-wide counts.
    return read_village(village(box, ssid, test_agent).body).found;
}

TEST(sandbox_session_end, a_session_ends_after_its_pages_and_a_new_login_starts_afresh)
{
    sandbox_process box;
    // With a limit of 3 pages per session, the third page is still shown and the fourth is
    // refused.
    ASSERT_TRUE(start_sandbox(box, {"--session-polls", "3"}));
    std::string first = enter_world(box);
    ASSERT_FALSE(first.empty());
    std::string second = enter_world(box);
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(shows_village(box, first));
    }
    // Each session counts its own pages.
    EXPECT_TRUE(shows_village(box, second));
    // The first session's fourth page is refused, even though the second session showed a page
    // just before.
    EXPECT_FALSE(shows_village(box, first));
    raw_response ended = village(box, first, test_agent);
    EXPECT_TRUE(framed(ended));
    EXPECT_NE(std::string::npos, ended.body.find("log in"));

    std::string third = enter_world(box);
    ASSERT_FALSE(third.empty());
    EXPECT_NE(first, third);
    EXPECT_TRUE(shows_village(box, third));
    // The second session had one page earlier, so its second and third pages show and its fourth
    // is refused.
    EXPECT_TRUE(shows_village(box, second));
    EXPECT_TRUE(shows_village(box, second));
    EXPECT_FALSE(shows_village(box, second));
}

// Asks again until the answer is no longer empty: a window that ends with
// time is waited out by its effect, however slow the machine, within a bound
// far past the window.
std::string once_open(const std::function<std::string()>& ask)
{
    std::chrono::steady_clock::time_point bound =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The function asks at least once and returns the last answer, which stays empty if the bound
    // passes first.
    std::string answer = ask();
    while (answer.empty() && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        answer = ask();
    }
    return answer;
}

// Maintenance and a platform that is down start at a page and last for a
// time: what they refuse is checked in a window of an hour, which no slow
// machine outlasts; their end, in a window of a second, by waiting for it.
TEST(sandbox_session_end, maintenance_ends_every_session_and_refuses_logins_for_a_while)
{
    sandbox_process box;
    // Maintenance starts on the third village page counted across all sessions and lasts an hour.
    ASSERT_TRUE(start_sandbox(box, {"--maintenance-after", "3", "--maintenance-seconds", "3600"}));
    std::string a = enter_world(box), b = enter_world(box);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Pages are counted over the whole world: the third page starts it.
    EXPECT_TRUE(shows_village(box, a));
    EXPECT_TRUE(shows_village(box, b));
    EXPECT_TRUE(shows_village(box, a));
    // Maintenance cleared every session, so both a and b are refused from here on.
    EXPECT_FALSE(shows_village(box, a));
    EXPECT_FALSE(shows_village(box, b));
    // The platform still signs in; the world's sign-in sets no cookie.
    EXPECT_FALSE(sign_in(box).empty());
    // enter_world returns an empty string when the world's sign-in sets no cookie.
    EXPECT_EQ("", enter_world(box));

    sandbox_process brief;
    // In the short world the very first page starts a one-second maintenance.
    ASSERT_TRUE(start_sandbox(brief, {"--maintenance-after", "1", "--maintenance-seconds", "1"}));
    std::string first = enter_world(brief);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(shows_village(brief, first));
    // A login is retried until the window ends, so the test waits for the effect instead of
    // sleeping a fixed time.
    std::string c = once_open([&] { return enter_world(brief); });
    ASSERT_FALSE(c.empty());
    // Only once: the pages after it go on.
    for (int page = 0; page < 4; ++page)
        EXPECT_TRUE(shows_village(brief, c));
}

TEST(sandbox_session_end, platform_down_refuses_the_sign_in_but_keeps_the_game_sessions)
{
    sandbox_process box;
    // The platform goes down on the second village page and stays down for an hour.
    ASSERT_TRUE(start_sandbox(box, {"--platform-down-after", "2", "--platform-down-seconds", "3600"}));
    std::string a = enter_world(box);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(shows_village(box, a));
    // Only one page has been shown at this point, so the platform still signs in.
    EXPECT_FALSE(sign_in(box).empty());
    EXPECT_TRUE(shows_village(box, a));
    raw_response refused = round_trip(
        box.platform_port, request_text("POST", "/login.pl", {}, login_body(test_email, test_password)));
    EXPECT_TRUE(framed(refused));
    // The platform still answers the sign-in with a framed page, but sets no cookie.
    EXPECT_EQ(0, set_cookie_count_any_case(refused));
    // A platform outage leaves world sessions working.
    EXPECT_TRUE(shows_village(box, a));

    sandbox_process brief;
    ASSERT_TRUE(start_sandbox(brief, {"--platform-down-after", "1", "--platform-down-seconds", "1"}));
    std::string b = enter_world(brief);
    ASSERT_FALSE(b.empty());
    EXPECT_TRUE(shows_village(brief, b));
    // sign_in is retried until the one-second outage ends.
    EXPECT_FALSE(once_open([&] { return sign_in(brief); }).empty());
}

TEST(sandbox_page_size, padding_sets_the_body_size_and_keeps_the_spans_near_the_end)
{
    const std::vector<std::size_t> sizes = {100000, 20000};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        sandbox_process box;
        ASSERT_TRUE(start_sandbox(box, {"--page-bytes", std::to_string(size)}));
        raw_response r = village(box, enter_world(box), test_agent);
        EXPECT_TRUE(framed(r));
        EXPECT_EQ(size, r.body.size());
        EXPECT_TRUE(read_village(r.body).found);
        std::string::size_type first_span = r.body.find("<span class=\"normal\"");
        // The integer math gives 90000 for 100000 bytes and 18000 for 20000 bytes, so the first
        // span sits in the last tenth of the page.
        EXPECT_GT(first_span, size * 9 / 10);
        std::string::size_type count = 0;
        for (std::string::size_type at = 0;
             (at = r.body.find("<span class=\"normal\"", at)) != std::string::npos; ++at)
            ++count;
        EXPECT_EQ(4u, count);
        // Equal first and last positions mean the population icon appears at most once.
        EXPECT_EQ(r.body.find("ico_human"), r.body.rfind("ico_human"));
    }
}

TEST(sandbox_page_size, without_padding_the_page_is_small)
{
    sandbox_process box;
    ASSERT_TRUE(start_sandbox(box, {}));
    raw_response r = village(box, enter_world(box), test_agent);
    EXPECT_TRUE(read_village(r.body).found);
    // Without --page-bytes there is no padding, so the page stays under 3000 bytes.
    EXPECT_LT(r.body.size(), 3000u);
}

} // namespace
