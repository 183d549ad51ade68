#include <gtest/gtest.h>

#include <sstream>

#include "session/diagnostics.h"
#include "session/stage_texts.h"
#include "tests/support/fixtures.h"
#include "tests/support/watch_fixtures.h"

namespace {

std::string span(const std::string& name, const std::string& amount)
{
    return "<span class=\"normal\" id=\"" + name + "\">" + amount + "</span>";
}

const std::string population = "<img src=\"/i/ico_human.gif\" alt=\"p\"> 340 <span>";

} // namespace

TEST(causes, step_failure_names_host_port_and_cause)
{
    struct {
        std::string url;
        request_failure failure;
        int timeout_ms;
        std::string line;
    } cases[] = {
        {"http://h.example/login.pl", failure_none, 60000,
         "platform sign-in at h.example:80: content cause\n"},
        // Only the host and port of an address: its query may be signed.
        {"http://h.example:8080/login.php?ts=1&cd=x", failure_resolve, 60000,
         "platform sign-in at h.example:8080: cannot resolve the host name\n"},
        {"http://h.example?cd=x", failure_refused, 60000,
         "platform sign-in at h.example:80: connection refused\n"},
        {"http://127.0.0.1:9/x", failure_timeout, 60000,
         "platform sign-in at 127.0.0.1:9: no answer within 60 s\n"},
        {"http://127.0.0.1:9/x", failure_timeout, 1500,
         "platform sign-in at 127.0.0.1:9: no answer within 1.5 s\n"},
        {"http://127.0.0.1:9/x", failure_timeout, 250,
         "platform sign-in at 127.0.0.1:9: no answer within 0.25 s\n"},
        {"http://h.example/x", failure_closed_before_head, 60000,
         "platform sign-in at h.example:80: the connection closed before the response head\n"},
        {"http://h.example/x", failure_kept_open, 60000,
         "platform sign-in at h.example:80: the server kept the connection open after the response\n"},
        {"http://h.example/x", failure_head_too_long, 60000,
         "platform sign-in at h.example:80: the response head passed the limit of 16777216 bytes\n"},
        {"http://h.example/x", failure_lookup_busy, 60000,
         "platform sign-in at h.example:80: no host lookup could start (earlier ones still hang, or no "
         "thread is to be had)\n"},
        {"https://h.example/x?p=1", failure_tls_handshake, 60000,
         "platform sign-in at h.example:443: TLS handshake failed\n"},
        {"https://h.example:8443/x", failure_tls_untrusted, 60000,
         "platform sign-in at h.example:8443: certificate not trusted\n"},
        {"https://h.example:8443/x", failure_tls_wrong_host, 60000,
         "platform sign-in at h.example:8443: certificate does not match h.example\n"},
        {"https://127.0.0.1/x", failure_tls_expired, 60000,
         "platform sign-in at 127.0.0.1:443: certificate expired\n"},
        {"https://h.example/x", failure_closed_in_body, 60000,
         "platform sign-in at h.example:443: the connection closed before the end of the response\n"},
        {"https://h.example/x", failure_bad_framing, 60000,
         "platform sign-in at h.example:443: the response's head lines, length or chunks were malformed\n"},
        // An IPv6 address in brackets, as its URL writes it.
        {"http://[::1]:9/x", failure_refused, 60000, "platform sign-in at [::1]:9: connection refused\n"},
        {"https://[::1]/x", failure_tls_wrong_host, 60000,
         "platform sign-in at [::1]:443: certificate does not match [::1]\n"},
        {"https://127.0.0.1/x", failure_tls_library, 60000,
         "platform sign-in at 127.0.0.1:443: the TLS library could not start\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        http_client client = test_client();
        client.limits.deadline_ms = c.timeout_ms;
        client.failure = c.failure;
        cause_log causes;
        causes.err = &err;
        write_cause(causes, step_cause(stage_platform_sign_in, c.url, client, "content cause"));
        // Without a stream named, nothing is written anywhere.
        cause_log nowhere;
        write_cause(nowhere, step_cause(stage_platform_sign_in, c.url, client, "content cause"));
        EXPECT_EQ(err.str(), c.line) << c.url;
    }
}

// Failures on the way through a proxy name the proxy, and a CONNECT it
// turned down its answer; never the target's name for what the proxy did.
TEST(causes, proxy_failures_name_the_proxy)
{
    struct {
        request_failure failure;
        std::int32_t status;
        std::string reason;
        bool credentials;
        std::string cause;
    } cases[] = {
        {failure_proxy_refused, 403, "Forbidden", false,
         "the proxy 10.0.0.1:3128 refused to connect: answered 403 Forbidden"},
        {failure_proxy_refused, 502, "", true, "the proxy 10.0.0.1:3128 refused to connect: answered 502"},
        {failure_proxy_refused, 407, "Proxy Authentication Required", false,
         "the proxy 10.0.0.1:3128 wants credentials: answered 407 Proxy Authentication Required "
         "(give them as http://USER:PASSWORD@10.0.0.1:3128)"},
        {failure_proxy_refused, 407, "Proxy Authentication Required", true,
         "the proxy 10.0.0.1:3128 refused the credentials in its URL: answered 407 Proxy "
         "Authentication Required"},
        {failure_proxy_unreachable, 0, "", false, "the proxy 10.0.0.1:3128 refused the connection"},
        {failure_proxy_resolve, 0, "", false,
         "cannot resolve the host name of the proxy 10.0.0.1:3128"},
        {failure_proxy_closed, 0, "", false,
         "the proxy 10.0.0.1:3128 closed the connection before answering CONNECT"},
        {failure_proxy_bad_answer, 0, "", false,
         "the proxy 10.0.0.1:3128 answered CONNECT with something other than HTTP/1.1"},
    };
    for (const auto& c : cases) {
        http_client client = test_client();
        client.failure = c.failure;
        client.proxy_address = "10.0.0.1:3128";
        client.proxy_status = c.status;
        client.proxy_reason = c.reason;
        client.proxy_credentials = c.credentials;
        EXPECT_EQ(step_cause(stage_platform_sign_in, "https://h.example/login.pl", client, "content"),
                  "platform sign-in at h.example:443: " + c.cause);
    }
}

// An answer that was no success names its status; a redirection where it
// sent the request, and the option that reaches a new host. A 2xx answer
// keeps the content's cause.
TEST(causes, statuses_and_redirections_are_named)
{
    struct {
        stage which;
        std::string url;
        int status;
        std::string reason, location;
        std::string line;
    } cases[] = {
        {stage_platform_sign_in, "https://mixi.jp/login.pl", 503, "Service Unavailable", "",
         "platform sign-in at mixi.jp:443: answered 503 Service Unavailable"},
        {stage_application_page, "http://h.test:8080/run_appli.pl?id=6598", 403, "Forbidden", "",
         "application page at h.test:8080: answered 403 Forbidden"},
        {stage_signed_request, "https://p.test/g", 500, "", "",
         "signed request at p.test:443: answered 500"},
        // A reason the server wrote that could break the line, or one far
        // longer than a phrase, is left out.
        {stage_game_sign_in, "https://w.test/login.php?cd=x", 403, "No\x1b[2J", "",
         "game sign-in at w.test:443: answered 403"},
        {stage_game_sign_in, "https://w.test/login.php", 429, std::string(65, 'r'), "",
         "game sign-in at w.test:443: answered 429"},
        {stage_platform_sign_in, "https://mixi.jp/login.pl", 200, "OK", "https://other.test/",
         "platform sign-in at mixi.jp:443: content cause"},
        {stage_platform_sign_in, "https://mixi.jp/login.pl", 204, "No Content", "",
         "platform sign-in at mixi.jp:443: content cause"},
        // A plain answer without a status line.
        {stage_platform_sign_in, "http://mixi.jp/login.pl", 0, "", "",
         "platform sign-in at mixi.jp:80: content cause"},
        // To another host: the option that reaches it. The path is shown
        // without its query or parameters, which may hold a token.
        {stage_platform_sign_in, "https://mixi.jp/login.pl", 301, "Moved Permanently",
         "https://login.mixi.jp/auth/login.pl?st=secret#f",
         "platform sign-in at mixi.jp:443: answered 301 Moved Permanently: the server sent the "
         "request on to https://login.mixi.jp/auth/login.pl: run with --platform login.mixi.jp"},
        {stage_village_page, "https://w.test/village.php", 302, "Found",
         "https://w2.test:8443/village.php;jsessionid=secret",
         "village page at w.test:443: answered 302 Found: the server sent the request on to "
         "https://w2.test:8443/village.php: run with --world w2.test:8443"},
        {stage_game_sign_in, "http://w.test/login.php", 302, "Found", "http://w2.test/login.php",
         "game sign-in at w.test:80: answered 302 Found: the server sent the request on to "
         "http://w2.test/login.php: run with --world http://w2.test"},
        // The proxy's host comes from a page: no option names it.
        {stage_signed_request, "https://p.test/g", 307, "", "https://q.test/g",
         "signed request at p.test:443: answered 307: the server sent the request on to "
         "https://q.test/g"},
        // On the same host: where, and what the answer lacked.
        {stage_platform_sign_in, "https://mixi.jp/login.pl", 302, "Found", "/login.pl?err=1",
         "platform sign-in at mixi.jp:443: answered 302 Found: the server sent the request on "
         "to https://mixi.jp/login.pl; content cause"},
        {stage_game_sign_in, "https://w.test/a/login.php", 302, "Found", "relative",
         "game sign-in at w.test:443: answered 302 Found: the server sent the request on to "
         "https://w.test/a/relative; content cause"},
        {stage_platform_sign_in, "https://mixi.jp/login.pl", 303, "See Other", "//MIXI.jp/home",
         "platform sign-in at mixi.jp:443: answered 303 See Other: the server sent the request "
         "on to https://MIXI.jp/home; content cause"},
        {stage_platform_sign_in, "https://mixi.jp/login.pl", 302, "Found", "",
         "platform sign-in at mixi.jp:443: answered 302 Found"},
        // A host that could break the line is not shown, nor a path.
        {stage_platform_sign_in, "http://mixi.jp/login.pl", 302, "Found", "https://mi\x1bxi.jp/",
         "platform sign-in at mixi.jp:80: answered 302 Found"},
        {stage_game_sign_in, "https://w.test/login.php", 302, "", "http://w\nx.test/",
         "game sign-in at w.test:443: answered 302"},
        {stage_platform_sign_in, "http://[::1]/login.pl", 302, "", "https://[1:2]/",
         "platform sign-in at [::1]:80: answered 302"},
        {stage_village_page, "https://w.test/village.php", 302, "", "https://w2.test/\xe2\x80\xae/x",
         "village page at w.test:443: answered 302: the server sent the request on to "
         "https://w2.test: run with --world w2.test"},
        // From plain HTTP to https://: the option that reaches it.
        {stage_platform_sign_in, "http://mixi.jp/login.pl", 301, "Moved Permanently",
         "https://mixi.jp/login.pl",
         "platform sign-in at mixi.jp:80: answered 301 Moved Permanently: the server moved to "
         "https://mixi.jp/login.pl: run with --platform mixi.jp"},
        {stage_application_page, "http://h.test:8080/x", 302, "", "https://h.test:8443/x?st=secret",
         "application page at h.test:8080: answered 302: the server moved to "
         "https://h.test:8443/x: run with --platform h.test:8443"},
        {stage_game_sign_in, "http://w.test/login.php?cd=1", 307, "", "https://w.test",
         "game sign-in at w.test:80: answered 307: the server moved to https://w.test: run with "
         "--world w.test"},
        {stage_signed_request, "http://p.test/g", 302, "", "https://p.test/g",
         "signed request at p.test:80: answered 302: the server moved to https://p.test/g"},
        // An IPv6 address keeps its brackets, in the cause and the option.
        {stage_village_page, "http://[::1]:8080/village.php", 301, "",
         "https://[::1]:8443/village.php",
         "village page at [::1]:8080: answered 301: the server moved to "
         "https://[::1]:8443/village.php: run with --world [::1]:8443"},
        // From HTTPS on to plain HTTP: never followed, and said so.
        {stage_platform_sign_in, "https://mixi.jp/login.pl", 302, "Found",
         "http://mixi.jp:8080/home.pl",
         "platform sign-in at mixi.jp:443: answered 302 Found: the server sent the request on to "
         "plain http://mixi.jp:8080/home.pl: not followed, it would step down from HTTPS"},
        {stage_village_page, "https://w.test/village.php", 301, "", "http://w.test/village.php?x=1",
         "village page at w.test:443: answered 301: the server sent the request on to plain "
         "http://w.test/village.php: not followed, it would step down from HTTPS"},
    };
    for (const auto& c : cases) {
        http_client client = test_client();
        client.status = c.status;
        client.reason = c.reason;
        if (!c.location.empty())
            client.headers["Location"] = c.location;
        EXPECT_EQ(step_cause(c.which, c.url, client, "content cause"), c.line)
            << c.url << " " << c.location;
    }
}

// A poll names the status of a page that showed no fields; a failed
// request's cause comes first, and a 2xx page is judged by its fields.
TEST(causes, a_poll_names_the_status_of_a_page_without_fields)
{
    const std::vector<std::string> none = {"wood", "stone", "iron", "rice", "population"};
    struct {
        int status;
        std::string reason, location;
        request_failure failure;
        std::vector<std::string> missing;
        std::string cause;
    } cases[] = {
        {503, "Service Unavailable", "", failure_none, none, "answered 503 Service Unavailable"},
        {403, "Forbidden", "", failure_none, {"stone"}, "answered 403 Forbidden"},
        {302, "Found", "https://w.test/login.php?next=village", failure_none, none,
         "answered 302 Found: the server sent the request on to https://w.test/login.php; the page "
         "held none of the fields (has the game session ended?)"},
        {301, "Moved Permanently", "https://m9.test/village.php", failure_none, none,
         "answered 301 Moved Permanently: the server sent the request on to "
         "https://m9.test/village.php: run with --world m9.test"},
        {200, "OK", "", failure_none, none,
         "the page held none of the fields (has the game session ended?)"},
        {200, "OK", "", failure_none, {"iron", "population"}, "the page held no iron, population"},
        {503, "Service Unavailable", "", failure_closed_in_body, none,
         "the connection closed before the end of the response"},
        {503, "Service Unavailable", "", failure_none, {}, ""},
    };
    for (const auto& c : cases) {
        http_client client = test_client();
        client.status = c.status;
        client.reason = c.reason;
        client.failure = c.failure;
        if (!c.location.empty())
            client.headers["Location"] = c.location;
        EXPECT_EQ(poll_cause("https://w.test/village.php", client, c.missing, 5),
                  c.cause.empty() ? "" : "village page at w.test:443: " + c.cause)
            << c.status << " " << c.cause;
    }
}

TEST(causes, a_village_page_moved_to_https_names_the_world_option)
{
    http_client client = test_client();
    client.status = 301;
    client.headers["Location"] = "https://w.test/village.php";
    EXPECT_EQ(poll_cause("http://w.test/village.php", client,
                         {"wood", "stone", "iron", "rice", "population"}, 5),
              "village page at w.test:80: answered 301: the server moved to "
              "https://w.test/village.php: run with --world w.test");
}

TEST(causes, poll_cause_once_per_run_of_failures)
{
    const std::string full = span("wood", "1") + span("stone", "2") + span("iron", "3") +
                             span("rice", "4") + population;
    const std::string no_stone = span("wood", "1") + span("iron", "3") + span("rice", "4") +
                                 population;
    loopback_server world({answer({}, "<p>logged out</p>"), answer({}, "<p>logged out</p>"),
                           {close_step()}, {close_step()}, answer({}, full), answer({}, full),
                           answer({}, "<p>logged out</p>"), answer({}, no_stone),
                           answer({}, no_stone)});
    std::ostringstream out, err;
    poll_village("S=1", 0, hosts_at(1, world.port), out, 9, &err);
    const std::string at = "village page at 127.0.0.1:" + std::to_string(world.port) + ": ";
    const std::string none = at + "the page held none of the fields (has the game session ended?)\n";
    EXPECT_EQ(err.str(), none + at + "the connection closed before the response head\n" + at +
                             "answering again after 4 polls\n" + none + at +
                             "answering again after 1 poll\n" + at + "the page held no stone\n");
}
