// Which scheme and port each request of a run goes to, and that nothing of
// a run whose platform is reached over HTTPS reaches a plain listener:
// against TLS servers and a plain recorder on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "session/run.h"
#include "session/game_login.h"
#include "session/platform_login.h"
#include "session/poll.h"
#include "session/signed_request.h"
#include "session/stage_texts.h"
#include "tests/support/fixtures.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tls_server.h"
#include "tests/support/watch_fixtures.h"

namespace {

// A plain listener that takes every connection and keeps every byte that
// reaches it; once a connection has been quiet for a moment it answers
// with a plain response and closes, so that a TLS client fails at once.
struct plain_recorder {
    plain_recorder()
    {
        listener = listen_on_loopback(port);
        worker = std::thread([this] {
            while (!stopping) {
                pollfd ready = {listener, POLLIN, 0};
                if (poll(&ready, 1, 50) <= 0)
                    continue;
                int c = accept(listener, nullptr, nullptr);
                if (c < 0)
                    continue;
                std::string bytes;
                for (;;) {
                    pollfd more = {c, POLLIN, 0};
                    char chunk[4096];
                    ssize_t n = poll(&more, 1, 200) > 0 ? recv(c, chunk, sizeof chunk, 0) : 0;
                    if (n <= 0)
                        break;
                    bytes.append(chunk, static_cast<std::size_t>(n));
                }
                {
                    std::lock_guard<std::mutex> guard(lock);
                    received.push_back(bytes);
                }
                const std::string answer = "HTTP/1.1 200 OK\r\nSet-Cookie: PLAIN=1\r\n\r\n";
                (void)send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                close(c);
            }
        });
    }
    ~plain_recorder()
    {
        stopping = true;
        worker.join();
        close(listener);
    }
    std::vector<std::string> connections()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }

    int port = 0;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::vector<std::string> received;
    std::thread worker;
};

struct run_result {
    int status;
    std::string out, err;
};

run_result run_with(std::vector<std::string> words, const settings& hosts)
{
    std::vector<const char*> args;
    for (const std::string& w : words)
        args.push_back(w.c_str());
    std::istringstream in;
    std::ostringstream out, err;
    int status = run(static_cast<int>(args.size()), args.data(), hosts, in, out, err);
    return {status, out.str(), err.str()};
}

std::string ok(const std::vector<std::string>& head, const std::string& body = "")
{
    return response("HTTP/1.1 200 OK", head, body);
}

std::string ca_file() { return test_certs() + "/ca.pem"; }

std::string with_port(const std::string& host, int port)
{
    std::string::size_type mark = host.find("PORT");
    return mark == std::string::npos ? host : host.substr(0, mark) + std::to_string(port);
}

const char* const unresolved_cause = ": cannot resolve the host name";

} // namespace

// A host without a scheme is reached over HTTPS, on 443 unless it names a
// port; http:// alone gives plain HTTP, whose request keeps its LF line
// ends. The build's hosts and --platform or --world take the same forms.
TEST(host_rule, scheme_and_port_of_each_request)
{
    enum server_kind { tls, plain, none };
    struct {
        const char* name;
        bool platform;   // else the world
        bool at_run;     // --platform or --world, else the build's setting
        std::string host;  // PORT stands for the server's port
        server_kind server;
        std::string shown; // the host and port a cause line names, for none
    } cases[] = {
        {"no scheme, port", true, false, "127.0.0.1:PORT", tls, ""},
        {"https, port", true, false, "https://127.0.0.1:PORT", tls, ""},
        {"http, port", true, false, "http://127.0.0.1:PORT", plain, ""},
        {"no scheme", true, false, "no-such-host.invalid", none, "no-such-host.invalid:443"},
        {"https", true, false, "https://no-such-host.invalid", none, "no-such-host.invalid:443"},
        {"http", true, false, "http://no-such-host.invalid", none, "no-such-host.invalid:80"},
        {"no scheme, port 8443", true, false, "no-such-host.invalid:8443", none,
         "no-such-host.invalid:8443"},
        {"--platform, no scheme, port", true, true, "127.0.0.1:PORT", tls, ""},
        {"--platform, https, port", true, true, "https://127.0.0.1:PORT", tls, ""},
        {"--platform, http, port", true, true, "http://127.0.0.1:PORT", plain, ""},
        {"--platform, no scheme", true, true, "no-such-host.invalid", none, "no-such-host.invalid:443"},
        {"--platform, http", true, true, "http://no-such-host.invalid", none, "no-such-host.invalid:80"},
        {"world, no scheme, port", false, false, "127.0.0.1:PORT", tls, ""},
        {"world, http, port", false, false, "http://127.0.0.1:PORT", plain, ""},
        {"--world, no scheme, port", false, true, "127.0.0.1:PORT", tls, ""},
        {"--world, https, port", false, true, "https://127.0.0.1:PORT", tls, ""},
        {"--world, http, port", false, true, "http://127.0.0.1:PORT", plain, ""},
        {"--world, no scheme", false, true, "no-such-host.invalid", none, "no-such-host.invalid:443"},
    };
    const std::string sign_in = ok({"Set-Cookie: BF_SESSION=9_a; path=/"});
    // The asked server sets no cookie, so that the run ends with it.
    const std::string no_cookie = ok({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the world is asked, the platform and its proxy answer plain.
        loopback_server proxy({{send_step(ok({}, "{\\\"p\\\":5,\\\"ts\\\":6,\\\"cd\\\":\\\"c7\\\",}"))}});
        std::string frame = "<iframe src=\"http://127.0.0.1:" + std::to_string(proxy.port) +
                            "/g?x#st=tok\" id=\"app_content_6598\">";
        tls_server secure(tls_script{{"server", no_cookie}});
        loopback_server plain_server({{send_step(no_cookie)}});
        loopback_server platform({{send_step(sign_in)}, {send_step(ok({}, frame))}});

        int port = c.server == tls ? secure.port : c.server == plain ? plain_server.port : 0;
        std::string host = with_port(c.host, port);
        // Where the case's host is not used, the build's is one nothing
        // listens on: a host the option failed to replace is refused there.
        settings hosts = hosts_at(c.platform ? unused_port() : platform.port, unused_port());
        if (c.platform)
            hosts.game_world_host = "https://127.0.0.1:" + std::to_string(unused_port());
        std::vector<std::string> words = {"w", "--ca-file", ca_file()};
        if (c.at_run)
            words.insert(words.end(), {std::string(c.platform ? "--platform" : "--world"), host});
        else
            (c.platform ? hosts.platform_host : hosts.game_world_host) = host;
        words.insert(words.end(), {"me@x", "pw", "-1"});
        hosts.network_timeout_ms = 5000;

        run_result r = run_with(words, hosts);
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string first_line = c.platform ? "POST /login.pl HTTP/1.1" : "GET /login.php?ts=6&cd=c7&p=5&ch=m HTTP/1.1";
        if (c.server == tls) {
            ASSERT_EQ(secure.requests().size(), 1u) << r.err;
            EXPECT_EQ(secure.requests()[0].substr(0, first_line.size() + 2), first_line + "\r\n");
        } else if (c.server == plain) {
            std::vector<std::string> got = plain_server.requests();
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].substr(0, first_line.size() + 1), first_line + "\n");
        } else {
            std::string step = c.platform ? "platform sign-in at " : "game sign-in at ";
            EXPECT_NE(r.err.find(step + c.shown + unresolved_cause), std::string::npos) << r.err;
        }
    }
}

// With the platform over HTTPS, each way the chain can point at http://:
// a frame address (asked over HTTPS all the same), a redirection (never
// followed, and said so) and a world written with http:// (refused before
// any connection). No password, cookie, token or signed value reaches the
// plain listener; what does reach it is a TLS handshake at most.
TEST(step_down, nothing_secret_reaches_a_plain_listener)
{
    const char* const secrets[] = {"pw-secret-1", "cookie-secret-2", "token-secret-3",
                                   "token%2dsecret%2d3", "31415926535", "27182818284",
                                   "cd_secret_4", "game-secret-5"};
    const std::string signed_answer =
        "{\\\"p\\\":31415926535,\\\"ts\\\":27182818284,\\\"cd\\\":\\\"cd_secret_4\\\",}";
    enum step { sign_in, application, proxy_answer, game_sign_in, village, steps };
    struct {
        const char* name;
        int step;               // the step that answers with a redirection, or -1
        std::string frame;      // PROXY and PLAIN stand for those ports
        bool plain_world;
        std::string last_line;  // of standard output
        std::string cause;      // on standard error; PLAIN for the plain port
        std::size_t handshakes; // TLS handshakes that reached the plain listener
    } cases[] = {
        {"frame http:// to the proxy: upgraded", -1, "http://127.0.0.1:PROXY/g?x#st=token-secret-3",
         false, "\t5\t6\t7\t8\t9\t", "", 0},
        {"frame http:// to a plain server: its handshake fails", -1,
         "http://127.0.0.1:PLAIN/g?x#st=token-secret-3", false, "Error",
         "signed request at 127.0.0.1:PLAIN: TLS handshake failed", 1},
        {"sign-in sent on to http://", sign_in, "", false, "Error: login failed.",
         "platform sign-in at 127.0.0.1:", 0},
        {"application page sent on to http://", application, "", false, "Error: iframe.",
         "application page at 127.0.0.1:", 0},
        {"proxy sent on to http://", proxy_answer, "", false, "Error", "signed request at 127.0.0.1:", 0},
        {"game sign-in sent on to http://", game_sign_in, "", false,
         "Error: game.test login failed.", "game sign-in at 127.0.0.1:", 0},
        {"village page sent on to http://", village, "", false, "\t?\t?\t?\t?\t?\t",
         "village page at 127.0.0.1:", 0},
        {"world written with http://", -1, "", true, "",
         "the world http://127.0.0.1:PLAIN is plain HTTP while the platform is reached over HTTPS", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plain_recorder recorder;
        auto ports = [&](std::string text, int proxy_port) {
            for (const auto& mark : {std::make_pair(std::string("PROXY"), proxy_port),
                                     std::make_pair(std::string("PLAIN"), recorder.port)}) {
                std::string::size_type at = text.find(mark.first);
                if (at != std::string::npos)
                    text.replace(at, mark.first.size(), std::to_string(mark.second));
            }
            return text;
        };
        const std::string away = response(
            "HTTP/1.1 302 Found",
            {"Location: http://127.0.0.1:" + std::to_string(recorder.port) + "/next?st=token-secret-3"},
            "");
        std::string answers[steps];
        auto answer = [&](int s, const std::string& good) { return c.step == s ? away : good; };
        answers[proxy_answer] = answer(proxy_answer, ok({}, signed_answer));
        tls_server proxy(tls_script{{"server", answers[proxy_answer]}});
        std::string frame = ports(c.frame.empty() ? "https://127.0.0.1:PROXY/g?x#st=token-secret-3"
                                                  : c.frame,
                                  proxy.port);
        answers[sign_in] = answer(sign_in, ok({"Set-Cookie: BF_SESSION=42_cookie-secret-2; path=/"}));
        answers[application] =
            answer(application, ok({}, "<iframe src=\"" + frame + "\" id=\"app_content_6598\">"));
        answers[game_sign_in] = answer(game_sign_in, ok({"Set-Cookie: SSID=game-secret-5; path=/"}));
        answers[village] = answer(village, ok({}, page_with_every_field));
        tls_server platform(tls_script{{"server", answers[sign_in]}, {"server", answers[application]}});
        tls_server world(tls_script{{"server", answers[game_sign_in]}, {"server", answers[village]}});

        settings hosts = hosts_at(1, 1);
        hosts.platform_host = "127.0.0.1:" + std::to_string(platform.port);
        hosts.game_world_host = c.plain_world ? "http://127.0.0.1:" + std::to_string(recorder.port)
                                              : "127.0.0.1:" + std::to_string(world.port);
        hosts.network_timeout_ms = 5000;
        run_result r = run_with({"w", "--ca-file", ca_file(), "me@x", "pw-secret-1", "-1"}, hosts);

        std::string end = c.last_line + "\n";
        if (c.last_line.empty()) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(platform.full_handshakes + platform.resumed_handshakes, 0);
        } else {
            ASSERT_GE(r.out.size(), end.size()) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
        }
        std::string cause = ports(c.cause, 0);
        if (cause.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(cause), std::string::npos) << r.err;
        }
        if (c.step >= 0) {
            // The path it names, without the query that carries the token.
            EXPECT_NE(r.err.find(": answered 302 Found: the server sent the request on to plain "
                                 "http://127.0.0.1:" +
                                 std::to_string(recorder.port) +
                                 "/next: not followed, it would step down from HTTPS"),
                      std::string::npos)
                << r.err;
        }
        if (c.frame.find("PROXY") != std::string::npos) {
            ASSERT_EQ(proxy.requests().size(), 1u);
            EXPECT_NE(proxy.requests()[0].find("&st=token%2dsecret%2d3&"), std::string::npos);
        }

        for (const char* secret : secrets)
            EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;

        std::vector<std::string> reached = recorder.connections();
        EXPECT_EQ(reached.size(), c.handshakes);
        for (const std::string& bytes : reached) {
            // A TLS record: the ClientHello, which holds nothing of the run.
            EXPECT_EQ(bytes.substr(0, 2), "\x16\x03");
            for (const char* secret : secrets)
                EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
        }
    }
}

namespace {

// 2026-01-01 00:00:00 UTC: the cookies' clock of the tests below.
std::int64_t new_year_2026()
{
    return 1767225600;
}

std::vector<std::string> many_cookies(int count)
{
    std::vector<std::string> head;
    for (int i = 0; i < count; ++i)
        head.push_back("Set-Cookie: c" + std::to_string(i) + "=v; path=/");
    return head;
}

std::string with_cookies(std::vector<std::string> head, const std::vector<std::string>& more)
{
    head.insert(head.end(), more.begin(), more.end());
    return response("HTTP/1.1 302 Found", head, "");
}

} // namespace

// Over HTTPS a sign-in keeps its answer's cookies as a browser's store
// does, and what it prints and sends on is what the store sends: a cookie
// deleted and then set goes back once, with its new value.
TEST(https_cookies, the_sign_ins_send_what_the_store_keeps)
{
    const std::string fifty_more = "BF_SESSION=1_a; " + [] {
        std::string line;
        for (int i = 0; i < 49; ++i)
            line += (i ? "; c" : "c") + std::to_string(i) + "=v";
        return line;
    }();
    struct {
        const char* name;
        stage which;
        std::string answer;
        std::string sent;   // the Cookie line of the next request; "" for a failed stage
        std::string output; // the stage's progress or error lines (the first only for the game)
        std::string cause;  // on standard error, after "... at 127.0.0.1:PORT: "
        std::string note;
    } cases[] = {
        {"deleted, then set", stage_platform_sign_in,
         with_cookies({"Location: /home.pl", "Set-Cookie: BF_SESSION=deleted; Max-Age=0; path=/",
                       "Set-Cookie: BF_SESSION=42_real; path=/; HttpOnly"},
                      {}),
         "BF_SESSION=42_real", "# mixi ssid: BF_SESSION=***\n", "", ""},
        {"set, then deleted by a past date; another path; another site", stage_platform_sign_in,
         with_cookies({"Set-Cookie: old=1; path=/", "Set-Cookie: BF_SESSION=7_s; path=/",
                       "Set-Cookie: old=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/",
                       "Set-Cookie: login=1; path=/login.pl",
                       "Set-Cookie: other=1; Domain=other.example",
                       // Past by the real clock, not by the one the run goes by.
                       "set-cookie: stamp=1; Expires=Thu, 01 Jan 2026 00:00:10 GMT; Secure"},
                      {}),
         "BF_SESSION=7_s; stamp=1", "# mixi ssid: BF_SESSION=***; stamp=***\n", "", ""},
        {"only a deletion: no session, and the status named", stage_platform_sign_in,
         with_cookies({"Location: /home.pl", "Set-Cookie: BF_SESSION=x; Max-Age=0"}, {}), "",
         "Error: login failed.\n",
         "answered 302 Found: the server sent the request on to https://127.0.0.1:PORT/home.pl; "
         "the response set no session cookie (wrong address or password?)",
         ""},
        {"past the host's limits", stage_platform_sign_in,
         with_cookies({"Set-Cookie: BF_SESSION=1_a; path=/"},
                      [] {
                          std::vector<std::string> head = many_cookies(60);
                          head.push_back("Set-Cookie: big=" + std::string(4094, 'v'));
                          return head;
                      }()),
         fifty_more, "", "", "12 cookies refused: a host keeps at most 50, of at most 4096 bytes each"},
        {"the game's cookies, the scratch one deleted", stage_game_sign_in,
         with_cookies({"Set-Cookie: tmp=1; path=/", "Set-Cookie: SSID=s1; path=/",
                       "Set-Cookie: tmp=; Max-Age=0; path=/", "Set-Cookie: SSID=s2; path=/"},
                      {}),
         "SSID=s2", "# 3gokushi ssid: SSID=***\n", "", ""},
        {"the game's sign-in forbidden", stage_game_sign_in,
         response("HTTP/1.1 403 Forbidden", {"Set-Cookie: SSID=; Max-Age=0"}, ""), "",
         "Error: game.test login failed.\n", "answered 403 Forbidden", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string next_page = ok({}, "<p>nothing</p>");
        tls_server server(tls_script{{"server", c.answer}, {"server", next_page}});
        std::string host = "127.0.0.1:" + std::to_string(server.port);
        settings hosts = hosts_at(1, 1);
        hosts.platform_host = host;
        hosts.game_world_host = host;
        hosts.cookie_clock = new_year_2026;
        http_client client = test_client();
        std::string error;
        client.tls = new_tls_context(ca_file(), error);
        ASSERT_TRUE(client.tls) << error;

        stage_report report;
        std::string cookie;
        if (c.which == stage_platform_sign_in) {
            platform_result result = platform_login({{"password", "pw"}}, client, hosts);
            report = result.report;
            cookie = result.session_cookie;
            if (!report.failed()) {
                form_fields fields;
                signed_request(cookie, result.member_id, fields, client, hosts);
            }
        } else {
            game_result result = game_login({"1", "2", "c"}, client, hosts);
            report = result.report;
            cookie = result.game_cookie;
            if (!report.failed())
                poll_once(client, cookie, hosts);
            if (!report.progress.empty())
                report.progress.resize(1);
        }
        EXPECT_EQ(cookie, c.sent);
        if (!c.output.empty())
            EXPECT_EQ(output_of(report), c.output);
        std::string at = texts_of(c.which).label + std::string(" at ") + host + ": ";
        std::string cause = c.cause;
        if (cause.find("PORT") != std::string::npos)
            cause.replace(cause.find("PORT"), 4, std::to_string(server.port));
        EXPECT_EQ(report.cause, cause.empty() ? "" : at + cause);
        EXPECT_EQ(report.notes,
                  c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{at + c.note});
        std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), c.sent.empty() ? 1u : 2u);
        if (!c.sent.empty())
            EXPECT_NE(requests[1].find("\r\nCookie: " + c.sent + "\r\n"), std::string::npos)
                << requests[1];
    }
}
