// Servers that break, stall, flood or garble, end to end through the stages
// on loopback: every stage ends within the time limit, prints its
// documented line, and keeps what arrived before the fault.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <sstream>
#include <thread>

#include "http/socket_layer.h"
#include "session/run.h"
#include "session/game_login.h"
#include "session/platform_login.h"
#include "session/poll.h"
#include "session/signed_request.h"
#include "tests/support/fixtures.h"
#include "tests/support/watch_fixtures.h"
#include "tests/support/work_cost.h"

#ifndef _WIN32
#include <csignal>
#include <pthread.h>

#include "tests/support/tls_server.h"
#endif

namespace {

typedef std::chrono::steady_clock clock_type;

const std::string ok_line = "HTTP/1.1 200 OK\r\n";

std::string span(const std::string& name, const std::string& amount)
{
    return "<span class=\"normal\" id=\"" + name + "\">" + amount + "</span>";
}

const std::string population_340 =
    "<img src=\"/i/ico_human.gif\" alt=\"p\"> 340 <span>(max)</span>";

std::string full_page()
{
    return "<div>" + span("wood", "1200") + "\n" + span("stone", "980") + span("iron", "1500") +
           span("rice", "2200") + "\n" + population_340 + "</div>";
}

std::vector<std::string> poll(const std::vector<std::vector<server_step>>& scripts,
                              long long polls = 1, int deadline_ms = test_limits.deadline_ms)
{
    loopback_server world(scripts);
    settings hosts = hosts_at(1, world.port);
    hosts.network_timeout_ms = deadline_ms;
    std::ostringstream out;
    std::time_t before = std::time(nullptr);
    poll_village("S=1", polls > 1 ? 0 : -1, hosts, out, polls);
    return report_fields(out.str(), before);
}

const std::string no_fields = "?\t?\t?\t?\t?\t";

} // namespace

// A fault in the middle of an answer: whatever came before it counts, at
// every stage. Sign-ins and the village page each keep what arrived.
TEST(faults, breaks_keep_what_arrived_at_each_stage)
{
    struct {
        const char* name;
        std::vector<server_step> script;
        std::string cookie, output;
    } sign_ins[] = {
        {"reset in the head after a cookie",
         {send_step(ok_line + "Set-Cookie: BF_SESSION=7_a; path=/\r\nSet-Cookie: b="),
          pause_step(100), reset_step()},
         "BF_SESSION=7_a;",
         "# mixi ssid: BF_SESSION=***;\n"},
        {"reset in the body",
         {send_step(response("HTTP/1.1 200 OK", {"Set-Cookie: BF_SESSION=8_b;"}, "par")),
          pause_step(100), reset_step()},
         "BF_SESSION=8_b;",
         "# mixi ssid: BF_SESSION=***;\n"},
        {"close right after the status line",
         {send_step(ok_line), close_step()},
         "",
         "Error: login failed.\n"},
    };
    for (const auto& c : sign_ins) {
        loopback_server platform({c.script});
        http_client client = test_client();
        platform_result result = platform_login({}, client, hosts_at(platform.port, 1));
        EXPECT_EQ(!result.report.failed(), !c.cookie.empty()) << c.name;
        EXPECT_EQ(result.session_cookie, c.cookie) << c.name;
        EXPECT_EQ(output_of(result.report), c.output) << c.name;
    }

    struct {
        const char* name;
        std::vector<server_step> script;
        std::string cookie, output;
    } game_sign_ins[] = {
        // Half a cookie line is no cookie: the login fails.
        {"reset in a cookie value",
         {send_step(ok_line + "Set-Cookie: SSID=xy"), pause_step(100), reset_step()},
         "",
         "Error: game.test login failed.\n"},
        {"close right after the status line",
         {send_step(ok_line), close_step()},
         "",
         "Error: game.test login failed.\n"},
    };
    for (const auto& c : game_sign_ins) {
        loopback_server world({c.script});
        http_client client = test_client();
        game_result result = game_login({"1", "2", "c"}, client, hosts_at(1, world.port));
        EXPECT_EQ(!result.report.failed(), !c.cookie.empty()) << c.name;
        EXPECT_EQ(result.game_cookie, c.cookie) << c.name;
        EXPECT_EQ(output_of(result.report), c.output) << c.name;
    }

    std::string two_spans = ok_line + "\r\n" + span("wood", "1200") + span("stone", "980") +
                            "<span class=\"normal\" id=\"iron\">15";
    struct {
        const char* name;
        std::vector<server_step> script;
        std::string fields;
    } pages[] = {
        {"reset in the body",
         {send_step(two_spans), pause_step(100), reset_step()},
         "1200\t980\t?\t?\t?\t"},
        {"close in the body", {send_step(two_spans), close_step()}, "1200\t980\t?\t?\t?\t"},
        {"reset in the head",
         {send_step(ok_line + "X: 1"), pause_step(100), reset_step()},
         no_fields},
        {"close right after the status line", {send_step(ok_line), close_step()}, no_fields},
    };
    for (const auto& c : pages)
        EXPECT_EQ(poll({c.script}), std::vector<std::string>{c.fields}) << c.name;
}

TEST(faults, platform_page_and_proxy_answer_cut_short)
{
    struct {
        const char* name;
        std::vector<server_step> page_end, proxy_script;
        bool ok;
        std::string output;
    } cases[] = {
        // The frame had arrived: the page's reset loses nothing needed.
        {"page reset after the frame",
         {pause_step(100), reset_step()},
         {send_step(ok_line + "\r\np:1,ts:2,cd:c,")},
         true,
         ""},
        {"proxy reset after the items",
         {close_step()},
         {send_step(ok_line + "\r\np:1,ts:2,cd:c,"), pause_step(100), reset_step()},
         true,
         ""},
        {"proxy reset before the last item",
         {close_step()},
         {send_step(ok_line + "\r\np:1,ts:2,cd:c"), pause_step(100), reset_step()},
         false,
         "Error\n"},
        {"proxy closes after the status line",
         {close_step()},
         {send_step(ok_line), close_step()},
         false,
         "Error\n"},
    };
    for (const auto& c : cases) {
        loopback_server proxy({c.proxy_script});
        std::vector<server_step> page = {
            send_step(ok_line + "\r\n<iframe src=\"http://127.0.0.1:" + std::to_string(proxy.port) +
                      "/g#st=t\" id=\"app_content_6598\">")};
        page.insert(page.end(), c.page_end.begin(), c.page_end.end());
        loopback_server platform({page});
        http_client client = test_client();
        form_fields fields;
        signed_result result =
            signed_request("c=1;", "1", fields, client, hosts_at(platform.port, 1));
        const signed_login& login = result.login;
        EXPECT_EQ(!result.report.failed(), c.ok) << c.name;
        EXPECT_EQ(output_of(result.report), c.output) << c.name;
        EXPECT_EQ(login.p + "," + login.ts + "," + login.cd, c.ok ? "1,2,c" : ",,") << c.name;
    }
}

TEST(faults, refused_proxy_is_the_answer_error)
{
    loopback_server platform(
        {answer({}, "<iframe src=\"http://127.0.0.1:" + std::to_string(unused_port()) +
                        "/g#st=t\" id=\"app_content_6598\">")});
    http_client client = test_client();
    form_fields fields = {{"password", "secret"}};
    signed_result result = signed_request("c=1;", "1", fields, client, hosts_at(platform.port, 1));
    EXPECT_TRUE(result.report.failed());
    EXPECT_EQ(output_of(result.report), "Error\n");
    EXPECT_EQ(fields.count("password"), 0u);
}

// Each stalled poll ends at the time limit with what it had, and the next
// poll follows.
TEST(faults, stalled_polls_end_at_the_time_limit)
{
    const int deadline_ms = 300;
    loopback_server world({{stall_step()},
                           {send_step(ok_line + "X: 1\r\n"), stall_step()},
                           {send_step(ok_line + "\r\n" + span("wood", "7") + "<span class="), stall_step()},
                           answer({}, full_page())});
    settings hosts = hosts_at(1, world.port);
    hosts.network_timeout_ms = deadline_ms;
    std::ostringstream out, err;
    std::time_t before = std::time(nullptr);
    auto start = clock_type::now();
    poll_village("S=1", 0, hosts, out, 4, &err);
    auto took = clock_type::now() - start;
    EXPECT_EQ(report_fields(out.str(), before),
              (std::vector<std::string>{no_fields, no_fields, "7\t?\t?\t?\t?\t",
                                        "1200\t980\t1500\t2200\t340\t"}));
    // Ended by the time limit, not by a close: the cause says so. The third
    // poll showed the wood, which ends the outage of two; its cause, the
    // same, is not said again.
    const std::string at = "village page at 127.0.0.1:" + std::to_string(world.port) + ": ";
    EXPECT_EQ(err.str(), at + "no answer within 0.3 s\n" + at + "answering again after 2 polls\n");
    // Not before the limits; and a guard against a poll that hangs, with
    // a margin of ten times each poll's limit that no loaded machine uses up.
    EXPECT_GE(took, std::chrono::milliseconds(3 * (deadline_ms - 50)));
    EXPECT_LT(took, std::chrono::milliseconds(10 * 4 * deadline_ms));
}

// A server whose queue of waiting connections is full answers no connect:
// the connect, too, ends at the time limit.
TEST(faults, connect_to_a_full_server_ends_at_the_time_limit)
{
    silent_listener full("127.0.0.1", 0);
    ASSERT_NE(full.port, 0);

    const int deadline_ms = 300;
    settings hosts = hosts_at(1, full.port);
    hosts.network_timeout_ms = deadline_ms;
    std::ostringstream out, err;
    auto start = clock_type::now();
    poll_village("S=1", 0, hosts, out, 2, &err);
    auto took = clock_type::now() - start;
    EXPECT_EQ(report_fields(out.str(), 0), (std::vector<std::string>{no_fields, no_fields}));
    EXPECT_EQ(err.str(), "village page at 127.0.0.1:" + std::to_string(full.port) +
                             ": no answer within 0.3 s\n");
    EXPECT_LT(took, std::chrono::milliseconds(10 * 2 * deadline_ms));
}

TEST(faults, megabytes_long_head_line_is_kept)
{
    const std::string huge(5 << 20, 'v');
    struct {
        const char* name;
        std::vector<std::string> head;
        std::string cookie;
    } cases[] = {
        // Read whole, but past what a browser keeps: not taken.
        {"a huge cookie after the session's",
         {"Set-Cookie: SSID=1; path=/", "Set-Cookie: SSID=" + huge + "; path=/"}, "SSID=1;"},
        {"a line before the cookie", {"X-Pad: " + huge, "Set-Cookie: SSID=1; path=/"}, "SSID=1;"},
    };
    for (const auto& c : cases) {
        loopback_server world({answer(c.head, "body")});
        http_client client = test_client();
        // A client that hung on the line would end at its time limit.
        game_result result = game_login({"1", "2", "c"}, client, hosts_at(1, world.port));
        EXPECT_FALSE(result.report.failed()) << c.name;
        EXPECT_EQ(client.failure, failure_none) << c.name;
        EXPECT_EQ(result.game_cookie, c.cookie) << c.name;
        // No byte of the value reaches the output.
        EXPECT_EQ(output_of(result.report), "# 3gokushi ssid: SSID=***;\n")
            << c.name;
        EXPECT_EQ(client.body, "body") << c.name;
    }
}

// The answer of a platform sign-in with its session cookie first and last,
// and between them numbered head lines to about size bytes.
std::string many_head_lines(std::size_t size)
{
    std::vector<std::string> head = {"Set-Cookie: BF_SESSION=42_a; path=/"};
    std::size_t bytes = 0;
    for (int i = 0; bytes < size; ++i) {
        head.push_back("X-Line-" + std::to_string(i) + ": " + std::to_string(i));
        bytes += head.back().size() + 2;
    }
    head.push_back("Set-Cookie: last=1");
    return response("HTTP/1.1 200 OK", head, "body");
}

TEST(faults, fifty_thousand_head_lines_are_read_in_linear_time)
{
    const int count = 50000;
    std::vector<std::string> head = {"Set-Cookie: BF_SESSION=42_a; path=/"};
    for (int i = 0; i < count; ++i)
        head.push_back("X-Line-" + std::to_string(i) + ": " + std::to_string(i));
    head.push_back("Set-Cookie: last=1");
    loopback_server platform({answer(head, "body")});
    http_client client = test_client();
    platform_result result = platform_login({}, client, hosts_at(platform.port, 1));
    EXPECT_FALSE(result.report.failed());
    EXPECT_EQ(result.session_cookie, "BF_SESSION=42_a;last=1");
    EXPECT_EQ(result.member_id, "42");
    EXPECT_EQ(client.header_values.size(), static_cast<std::size_t>(count + 1));
    EXPECT_EQ(client.headers["X-Line-49999"], "49999");
    EXPECT_EQ(client.body, "body");

    // Linear time, by the processor time of this thread (the client's; the
    // server's is its own) that a byte of the head costs at a megabyte of
    // lines and at a sixteenth of it: as much when each line costs the
    // same, 16 times as much when a line costs as much as the lines before
    // it. Under Wine every receive call is a round trip to the Wine server,
    // and a head line costs two of them: a quarter of the size keeps the
    // test to seconds there.
#ifdef _WIN32
    const std::size_t size = 256u << 10;
#else
    const std::size_t size = 1u << 20;
#endif
    std::string wrong;
    double growth = cost_growth(many_head_lines,
                                [&wrong](const std::string& answer) {
                                    loopback_server server({{send_step(answer)}});
                                    http_client client = test_client();
                                    platform_result result =
                                        platform_login({}, client, hosts_at(server.port, 1));
                                    if (result.session_cookie != "BF_SESSION=42_a;last=1" ||
                                        client.body != "body")
                                        wrong = result.session_cookie + " " + client.body;
                                },
                                size);
    RecordProperty("growth", std::to_string(growth));
    EXPECT_EQ(wrong, "");
    EXPECT_LT(growth, 4) << "a byte of the head costs " << growth << " times as much at " << size
                         << " bytes as at a sixteenth of them";
}

// Head and body are each held to the bound, not both together.
TEST(faults, head_and_body_each_get_the_whole_bound)
{
    std::string head_line = "X: " + std::string(800, 'h');
    // The connection stays open: the bound, not the close, ends the read.
    std::vector<server_step> script = answer({head_line}, std::string(1500, 'b'));
    script.push_back(stall_step());
    loopback_server server({script});
    http_client client = test_client();
    client.limits.head_bytes = client.limits.body_bytes = 1000;
    fetch(server.url("/"), "", client);
    EXPECT_EQ(client.headers["X"], std::string(800, 'h'));
    EXPECT_EQ(client.body, std::string(1000, 'b'));
}

// A span the bound cuts in two is not reported; those before it are.
TEST(faults, village_page_past_the_bound)
{
    std::string page = span("wood", "1200") + span("stone", "980") + span("iron", "1500") +
                       span("rice", "2200") + population_340;
    std::string::size_type cut = page.find("1500") + 2;
    loopback_server world({answer({}, page)});
    http_client client = test_client();
    client.limits.body_bytes = cut;
    village_reading polled = poll_once(client, "S=1", hosts_at(1, world.port));
    EXPECT_EQ(client.body, page.substr(0, cut));
    EXPECT_EQ(std::vector<std::string>{report_fields(polled)},
              std::vector<std::string>{"1200\t980\t?\t?\t?\t"});
}

TEST(faults, village_page_spans_absent_doubled_or_malformed)
{
    const std::string rest = span("stone", "980") + span("iron", "1500") + span("rice", "2200");
    struct {
        const char* name;
        std::string page, fields;
    } cases[] = {
        // A missing field keeps the columns in place.
        {"stone absent",
         span("wood", "1200") + span("iron", "1500") + span("rice", "2200") + population_340,
         "1200\t?\t1500\t2200\t340\t"},
        {"population absent", span("wood", "1") + rest, "1\t980\t1500\t2200\t?\t"},
        {"empty span then a full one", span("wood", "") + span("wood", "5") + rest + population_340,
         "5\t980\t1500\t2200\t340\t"},
        {"second of two differing spans ignored", span("wood", "5") + span("wood", "6") + rest,
         "5\t980\t1500\t2200\t?\t"},
        {"span never closed", "<span class=\"normal\" id=\"wood\">12" + rest + population_340,
         "?\t980\t1500\t2200\t340\t"},
        {"attributes swapped", "<span id=\"wood\" class=\"normal\">1</span>" + rest,
         "?\t980\t1500\t2200\t?\t"},
        {"single quotes", "<span class='normal' id='wood'>1</span>" + rest,
         "?\t980\t1500\t2200\t?\t"},
        {"upper-case tag", "<SPAN class=\"normal\" id=\"wood\">1</SPAN>" + rest,
         "?\t980\t1500\t2200\t?\t"},
        // An amount that would break the report line is not printed.
        {"tab in an amount", span("wood", "1\t2") + rest, "?\t980\t1500\t2200\t?\t"},
        {"population with a comma",
         span("wood", "1") + rest + "<img src=\"ico_human.gif\"> 1,234 <span>",
         "1\t980\t1500\t2200\t?\t"},
        {"population negative", span("wood", "1") + rest + "<img src=\"ico_human.gif\"> -5 <span>",
         "1\t980\t1500\t2200\t?\t"},
        {"population without the icon",
         span("wood", "1") + rest + "<img src=\"human.gif\"> 5 <span>", "1\t980\t1500\t2200\t?\t"},
        {"population img over several lines",
         span("wood", "1") + rest + "<img\nsrc=\"ico_human.gif\"\nalt=\"p\"> 12 <span>",
         "1\t980\t1500\t2200\t12\t"},
        {"population img empty before the icon",
         span("wood", "1") + rest + "<imgico_human.gif x> 12 <span>", "1\t980\t1500\t2200\t?\t"},
        {"garbage", std::string("\0\xff<<span>></span\r\n", 18), no_fields},
    };
    for (const auto& c : cases)
        EXPECT_EQ(poll({answer({}, c.page)}), std::vector<std::string>{c.fields}) << c.name;
}

TEST(faults, proxy_answer_items_over_lines)
{
    struct {
        const char* name;
        std::string answer;
        bool ok;
    } cases[] = {
        {"ts and cd on separate lines", "p:1,ts:2,\ncd:c,", false},
        {"pretty-printed, CRLF after each item",
         "{\r\n  \\\"p\\\":1,\r\n  \\\"ts\\\":2,\r\n  \\\"cd\\\":\\\"c\\\",\r\n}", false},
        // Line breaks around the items do not matter.
        {"items on one line among others",
         "throw 1;\n{\\\"p\\\":1,\\\"ts\\\":2,\\\"cd\\\":\\\"c\\\",}\n", true},
        {"a full set on a later line", "p:1,\np:3,ts:4,cd:d,", true},
    };
    for (const auto& c : cases) {
        loopback_server proxy({answer({}, c.answer)});
        loopback_server platform(
            {answer({}, "<iframe src=\"http://127.0.0.1:" + std::to_string(proxy.port) +
                            "/g#st=t\" id=\"app_content_6598\">")});
        http_client client = test_client();
        form_fields fields;
        signed_result result =
            signed_request("c=1;", "1", fields, client, hosts_at(platform.port, 1));
        const signed_login& login = result.login;
        EXPECT_EQ(!result.report.failed(), c.ok) << c.name;
        EXPECT_EQ(output_of(result.report), c.ok ? "" : "Error\n") << c.name;
        if (c.ok) {
            EXPECT_FALSE(login.p.empty() || login.ts.empty() || login.cd.empty()) << c.name;
        }
    }
}

#ifndef _WIN32
namespace {

void ignore_signal(int) {}

} // namespace

// A process stopped (Ctrl-Z) and continued while it waits for a server has
// its receive cut short by the signal, even without a handler; a handled
// signal does the same. Neither ends the connection.
TEST(faults, signal_during_a_receive_loses_nothing)
{
    struct sigaction handler = {}, saved;
    handler.sa_handler = ignore_signal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGUSR1, &handler, &saved);

    loopback_server world({{send_step(ok_line + "\r\n" + span("wood", "1200")), pause_step(400),
                            send_step(span("stone", "980")), close_step()}});
    pthread_t polling = pthread_self();
    std::atomic<bool> done{false};
    std::thread signals([&] {
        for (int i = 0; i < 20 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            pthread_kill(polling, SIGUSR1);
        }
    });
    std::ostringstream out;
    poll_village("S=1", -1, hosts_at(1, world.port), out);
    done = true;
    signals.join();
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(report_fields(out.str(), 0), std::vector<std::string>{"1200\t980\t?\t?\t?\t"});
}
#endif

#ifndef _WIN32
namespace {

http_client trusting_test_root()
{
    http_client client = test_client();
    std::string error;
    client.tls = new_tls_context(test_certs() + "/ca.pem", error);
    EXPECT_TRUE(client.tls) << error;
    return client;
}

settings world_over_tls(const tls_server& world)
{
    settings hosts = hosts_at(1, 1);
    hosts.game_world_host = "https://127.0.0.1:" + std::to_string(world.port);
    return hosts;
}

} // namespace

// Over HTTPS a page that ends before its framing says is a failed request:
// a cut page, not a page without fields, so it does not count towards a
// renewal. What came of it is still searched.
TEST(faults, https_page_cut_before_its_end_is_a_failed_poll)
{
    const std::string chunked_head = ok_line + "Transfer-Encoding: chunked\r\n\r\n";
    struct {
        const char* name;
        std::string answer;
        poll_outcome outcome;
        std::string fields, cause;
    } cases[] = {
        {"shorter than Content-Length", ok_line + "Content-Length: 5000\r\n\r\n<div>cut</div>",
         poll_no_page, no_fields, "the connection closed before the end of the response"},
        {"no last chunk", chunked_head + "e\r\n<div>cut</div>\r\n", poll_no_page, no_fields,
         "the connection closed before the end of the response"},
        {"malformed chunk size", chunked_head + "e\r\n<div>cut</div>\r\nzz\r\n", poll_no_page,
         no_fields, "the response's head lines, length or chunks were malformed"},
        {"fields before the cut", ok_line + "Content-Length: 5000\r\n\r\n" + span("wood", "1200"),
         poll_fields, "1200\t?\t?\t?\t?\t",
         "the connection closed before the end of the response"},
        // The whole page, and no more than it announced, is no failure.
        {"whole page", ok_line + "Content-Length: 14\r\n\r\n<div>all</div>", poll_no_fields,
         no_fields, "the page held none of the fields (has the game session ended?)"},
    };
    for (const auto& c : cases) {
        tls_server world(tls_script{{"server", c.answer}});
        http_client client = trusting_test_root();
        village_reading polled = poll_once(client, "S=1", world_over_tls(world));
        EXPECT_EQ(polled.outcome, c.outcome) << c.name;
        EXPECT_EQ(report_fields(polled), c.fields) << c.name;
        EXPECT_EQ(polled.cause,
                  "village page at 127.0.0.1:" + std::to_string(world.port) + ": " + c.cause)
            << c.name;
    }
}

// Over HTTPS an answer that is no HTTP/1.1, or whose head breaks its
// framing, is a failed poll with its cause: the decoy page after it shows
// no field.
TEST(faults, https_answer_that_is_no_http_1_1_shows_no_field)
{
    const std::string decoy = ok_line + "\r\n" + span("wood", "1200");
    const std::string settings_frame("\0\0\x06\x04\0\0\0\0\0\0\x03\0\0\0\x64", 15);
    const std::string malformed = "the response's head lines, length or chunks were malformed";
    struct {
        const char* name;
        std::string answer, cause;
    } cases[] = {
        {"not HTTP", "NOT-HTTP\r\n\r\n" + span("wood", "1200"),
         "the server's answer is not HTTP/1.1"},
        {"HTTP/2 only", settings_frame + decoy, "the server speaks HTTP/2 only"},
        {"NUL in a head line", ok_line + std::string("X: 1\0", 5) + "\r\n\r\n" + span("wood", "1200"),
         malformed},
        {"folded Content-Length",
         ok_line + "Content-Length: 4\r\n 0\r\n\r\n" + span("wood", "1200"), malformed},
        {"101 not asked for", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n" + decoy,
         "the server's answer is not HTTP/1.1"},
    };
    for (const auto& c : cases) {
        tls_server world(tls_script{{"server", c.answer}});
        http_client client = trusting_test_root();
        village_reading polled = poll_once(client, "S=1", world_over_tls(world));
        EXPECT_EQ(polled.outcome, poll_no_page) << c.name;
        EXPECT_EQ(report_fields(polled), no_fields) << c.name;
        EXPECT_EQ(polled.cause,
                  "village page at 127.0.0.1:" + std::to_string(world.port) + ": " + c.cause)
            << c.name;
    }
}

// Over HTTPS a sign-in takes its cookie from a whole head only, written in
// any case; over plain HTTP the head's lines count as they came (above).
TEST(faults, https_sign_in_takes_no_cookie_from_a_head_cut_short)
{
    struct {
        const char* name;
        std::string answer, cookie;
    } cases[] = {
        {"head cut after the cookie", ok_line + "Set-Cookie: SSID=1; path=/\r\nX: 1\r\n", ""},
        {"head cut in its blank line", ok_line + "Set-Cookie: SSID=1; path=/\r\n\r", ""},
        {"whole head", ok_line + "Set-Cookie: SSID=1; path=/\r\n\r\n", "SSID=1"},
        {"whole head, name in lower case", ok_line + "set-cookie: SSID=2; path=/\r\n\r\n",
         "SSID=2"},
    };
    for (const auto& c : cases) {
        tls_server world(tls_script{{"server", c.answer}});
        http_client client = trusting_test_root();
        game_result result = game_login({"1", "2", "c"}, client, world_over_tls(world));
        EXPECT_EQ(result.game_cookie, c.cookie) << c.name;
        EXPECT_EQ(result.report.failed(), c.cookie.empty()) << c.name;
    }
}
#endif
