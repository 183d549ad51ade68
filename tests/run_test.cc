/*
 * Tests of the run entry point, driven entirely through in-memory streams: each test builds
 * argument words and standard input, points the platform and game world hosts at loopback servers
 * or at ports nothing listens on, and checks the exit status, both output streams and the requests
 * the servers recorded. run_with is the single way into run, and ok builds the 200 answers the
 * servers replay step by step. A full chain asks, in order, for the platform sign-in, the
 * application page, the signed request at the proxy named by the frame, the game sign-in and the
 * poll. A host on an unused port makes any connection fail with a stage's error line, so output
 * without one shows nothing was connected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>


#include "cli/report_hint.h"
#include "session/run.h"
#include "tests/support/fixtures.h"

namespace {

// Everything one call of run left behind: its return value and the whole text written to each
// stream.
struct run_result {
    int status;
    std::string out, err;
};

// args becomes argv and its size becomes argc; the vector is taken by value so args.data() stays
// valid for the whole call, and input is read as standard input.
run_result run_with(std::vector<const char*> args, const std::string& input, const settings& hosts)
{
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = run(static_cast<int>(args.size()), args.data(), hosts, in, out, err);
    return {status, out.str(), err.str()};
}

// A 200 OK answer with the given header lines; the body defaults to empty, which is what a sign-in
// that sets no cookie needs.
std::string ok(const std::vector<std::string>& head, const std::string& body = "")
{
    return response("HTTP/1.1 200 OK", head, body);
}

} // namespace

TEST(run, usage_without_arguments)
{
    // With only the program name the short usage, naming argv[0] as given, goes to standard error
    // with status 1.
    run_result r = run_with({"./watch"}, "", hosts_at(unused_port(), unused_port()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "usage: ./watch mail [passwd] [interval]\n");
    EXPECT_EQ(r.out, "");
}

TEST(run, password_from_argument_or_prompt)
{
    // name labels failures; prompt is what standard output shows before the error, empty where the
    // password came as an argument. Worked cases: "pa ss" is sent as pa%20ss, a CR inside the line
    // stays as %0d, a final CR LF is dropped, an empty argument still prompts, and "--" ends the
    // options so the mail follows it.
    struct {
        const char* name;
        std::vector<const char*> args;
        std::string input, password_field, prompt;
    } cases[] = {
        {"argument", {"w", "me@x", "pa ss"}, "ignored", "password=pa%20ss", ""},
        // The whole line as typed, blanks kept, without its line end.
        {"prompt", {"w", "me@x"}, "  first second\nthird\n", "password=%20%20first%20second",
         "# Ppasswd: "},
        {"CR LF", {"w", "me@x"}, "pa ss\r\n", "password=pa%20ss", "# Ppasswd: "},
        {"CR inside", {"w", "me@x"}, "pa\rss\n", "password=pa%0dss", "# Ppasswd: "},
        {"no line end", {"w", "me@x"}, "pa ss", "password=pa%20ss", "# Ppasswd: "},
        {"empty argument", {"w", "me@x", ""}, "word", "password=word", "# Ppasswd: "},
        {"empty line", {"w", "me@x"}, "\nword\n", "password=", "# Ppasswd: "},
        {"only blanks", {"w", "me@x"}, " \t\n", "password=%20%09", "# Ppasswd: "},
        {"after their end", {"w", "--", "me@x"}, "word", "password=word", "# Ppasswd: "},
    };
    for (const auto& c : cases) {
        // The platform sets no cookie: the run ends at the sign-in.
        loopback_server platform({{send_step(ok({}))}});
        // The world is an unused port: the run must stop at the platform sign-in, whose answer set
        // no cookie.
        run_result r = run_with(c.args, c.input, hosts_at(platform.port, unused_port()));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, c.prompt + "Error: login failed.\n") << c.name;
        // at(0) throws when the server recorded no request, failing the test instead of reading
        // past the end.
        std::string request = platform.requests().at(0);
        // The body is whatever follows the last blank line of the recorded request. The mail me@x
        // becomes me%40x and /home.pl becomes %2fhome%2epl, with lowercase hex and the dot encoded
        // as well.
        EXPECT_EQ(request.substr(request.rfind("\n\n") + 2),
                  "email=me%40x&next_url=%2fhome%2epl&" + c.password_field)
            << c.name;
    }
}

// Input that ends before a line (a service without a terminal, </dev/null)
// gives no empty password to send: the run ends there.
TEST(run, input_that_ends_before_a_line_ends_the_run_without_connecting)
{
    // A connection would end the run with a stage's error line.
    run_result r = run_with({"w", "me@x"}, "", hosts_at(unused_port(), unused_port()));
    EXPECT_EQ(r.status, 1);
    // The prompt is written without a line end, and nothing follows it on standard output.
    EXPECT_EQ(r.out, "# Ppasswd: ");
    EXPECT_EQ(r.err, "no password: standard input ended before a line was typed\n");
}

TEST(run, password_at_the_prompt_is_at_most_4096_bytes)
{
    // 4096 bytes is the longest password the prompt accepts.
    std::string longest(4096, 'x');
    loopback_server platform({{send_step(ok({}))}});
    // The CR LF after the password is dropped, and "rest" after it never becomes part of the
    // password.
    run_result r = run_with({"w", "me@x"}, longest + "\r\nrest", hosts_at(platform.port, 1));
    EXPECT_EQ(r.out, "# Ppasswd: Error: login failed.\n");
    std::string request = platform.requests().at(0);
    // The password is the last field of the body, so the text after the last '&' is the whole
    // field.
    EXPECT_EQ(request.substr(request.rfind("&") + 1), "password=" + longest);

    // Input without white space (a device of zeros) is not read on for ever.
    r = run_with({"w", "me@x"}, std::string(4097, '\0'), hosts_at(unused_port(), 1));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "# Ppasswd: Error: password too long.\n");
    EXPECT_EQ(r.err, "");
}

// With --renew as without it: a refused first sign-in would be tried
// again there, so the password after the options is checked on a whole run.
TEST(run, whole_chain_with_single_poll)
{
    // The first case has the stray word "extra" after the interval; the second puts --renew and
    // its count before the mail.
    struct {
        std::vector<const char*> args;
        std::string password_field;
    } cases[] = {
        {{"w", "me@x", "pw", "-1", "extra"}, "password=pw"},
        {{"w", "--renew", "2", "me@x", "pa ss", "-1"}, "password=pa%20ss"},
    };
    for (const auto& c : cases) {
        // The signed answer's quotes are backslash-escaped; its p, ts and cd values 5, 6 and c7
        // reappear in the game sign-in query checked below.
        loopback_server proxy({{send_step(ok({}, "{\\\"p\\\":5,\\\"ts\\\":6,\\\"cd\\\":\\\"c7\\\",}"))}});
        // The frame sends the signed request to the proxy and carries the token after #st=; the id
        // attribute is the one the application page stage looks for.
        std::string frame = "<iframe src=\"http://127.0.0.1:" + std::to_string(proxy.port) +
                            "/g?x#st=tok\" id=\"app_content_6598\">";
        // First answer: the sign-in, setting the session cookie; second: the application page
        // holding the frame.
        loopback_server platform({{send_step(ok({"Set-Cookie: BF_SESSION=9_a; path=/"}))},
                                  {send_step(ok({}, frame))}});
        // The world first sets the game cookie, then serves a village page holding only the rice
        // field.
        loopback_server world(
            {{send_step(ok({"Set-Cookie: G=1; path=/"}))},
             {send_step(ok({}, "<span class=\"normal\" id=\"rice\">42</span>"))}});

        run_result r = run_with(c.args, "",
                                hosts_at(platform.port, world.port));
        EXPECT_EQ(r.status, 0);
        // Both cookie values are masked as ***, and the interval line shows two blanks before -1.
        std::string expected_start =
            "# mixi ssid: BF_SESSION=***;\n# 3gokushi ssid: G=***;\n# interval =  -1\n";
        EXPECT_EQ(r.out.substr(0, expected_start.size()), expected_start);
        std::string report = r.out.substr(expected_start.size());
        // Text before the first tab is not checked; rice 42 is the fourth field, and the other
        // four show ? and are the four named on standard error.
        EXPECT_EQ(report.substr(report.find('\t')), "\t?\t?\t?\t42\t?\t\n");
        // The word after the interval, and the fields the page lacked, named
        // on standard error.
        std::string ignored = c.args.size() == 5 ? "ignored after the interval: argument 4\n" : "";
        EXPECT_EQ(r.err, ignored + "the password goes over plain HTTP to 127.0.0.1:" +
                             std::to_string(platform.port) +
                             ", as http:// was written for the platform\n"
                             "village page at 127.0.0.1:" + std::to_string(world.port) +
                             ": the page held no wood, stone, iron, population\n");

        std::vector<std::string> world_requests = world.requests();
        // The first 40 characters cover the request line up to "HTTP/", whatever version follows.
        EXPECT_EQ(world_requests.at(0).substr(0, 40), "GET /login.php?ts=6&cd=c7&p=5&ch=m HTTP/");
        // The poll sends the game cookie as stored, semicolon included.
        EXPECT_NE(world_requests.at(1).find("\nCookie: G=1;\n"), std::string::npos);
        std::string request = platform.requests().at(0);
        EXPECT_EQ(request.substr(request.rfind("&") + 1), c.password_field);
    }
}

TEST(run, stage_errors_end_with_status_one)
{
    // The second answer holds no frame, so the run ends at the application page.
    loopback_server platform({{send_step(ok({"Set-Cookie: BF_SESSION=9_a;"}))},
                              {send_step(ok({}, "no frame here"))}});
    run_result r = run_with({"w", "me@x", "pw"}, "", hosts_at(platform.port, unused_port()));
    EXPECT_EQ(r.status, 1);
    // The masked session cookie is printed before the error line.
    EXPECT_EQ(r.out, "# mixi ssid: BF_SESSION=***;\nError: iframe.\n");
}

TEST(run, help_and_version_go_to_output_and_connect_nowhere)
{
    settings hosts = hosts_at(unused_port(), unused_port());
    hosts.version = "9.8.7";
    // The expected --version text: the version, the hosts taken from hosts, and the TLS library's
    // name.
    const std::string version = "village-watch 9.8.7\nplatform host: " + hosts.platform_host +
                                "\ngame interface host: iface.test\ngame world host: " +
                                hosts.game_world_host + "\ngame domain: game.test\n" +
                                "TLS library: " + tls_library_name() + "\n";
    // Guards against an empty library name, which would make the version line trivially match.
    EXPECT_NE(tls_library_name(), "");
    const std::string help_start = "usage: ./watch [options] mail [passwd] [interval]\n";
    // The platform's own lines (tests/report_hint_*_test.cc).
    const std::string help_end = "\n" + keeping_the_report("./watch");
    // For the version cases start and end are the whole text, so the output must both begin and
    // end with it.
    struct {
        std::vector<const char*> args;
        std::string start, end;
    } cases[] = {
        {{"./watch", "--help"}, help_start, help_end},
        {{"./watch", "-h", "me@x", "pw"}, help_start, help_end},
        {{"./watch", "-V"}, version, version},
        {{"./watch", "--version", "me@x"}, version, version},
    };
    for (const auto& c : cases) {
        // A prompt or a stage would write before or after the text.
        run_result r = run_with(c.args, "word\n", hosts);
        EXPECT_EQ(r.status, 0) << c.args[1];
        // Guards the substr below, whose start would otherwise underflow.
        ASSERT_GE(r.out.size(), c.end.size()) << c.args[1];
        EXPECT_EQ(r.out.substr(0, c.start.size()), c.start) << c.args[1];
        EXPECT_EQ(r.out.substr(r.out.size() - c.end.size()), c.end) << c.args[1];
        EXPECT_EQ(r.err, "") << c.args[1];
    }
    // -h without a mail still prints help, and the help text shows the "1h30m" interval form and
    // what 0 means.
    EXPECT_NE(run_with({"w", "-h"}, "", hosts).out.find("\"1h30m\"; 0 polls back to back"),
              std::string::npos);
}

TEST(run, wrong_options_give_usage_and_reason_without_connecting)
{
    // Words are judged wherever they stand before "--": a bad --renew after the mail still fails,
    // and "-h" after "--" is taken as the interval. An unknown option is shown cut to its first 32
    // characters with its non-printable bytes dropped; "\x9b" "1" is split so the hex escape does
    // not swallow the 1.
    struct {
        std::vector<const char*> args;
        std::string reason;
    } cases[] = {
        {{"./watch", "-x", "me@x", "pw"}, "unknown option -x (--help lists the options)"},
        {{"./watch", "--renew", "0", "me@x", "pw"}, "--renew needs a whole number of polls, 1 or more"},
        {{"./watch", "--renew", "3"}, "the e-mail address is missing"},
        {{"./watch", "--"}, "the e-mail address is missing"},
        // Options stand anywhere before "--"; the words are judged before
        // the prompt.
        {{"./watch", "me@x", "pw", "--renew", "0"}, "--renew needs a whole number of polls, 1 or more"},
        {{"./watch", "me@x", "pw", "5min"},
         "interval \"5min\" is not a number of seconds or a count with s, m, h or d"},
        {{"./watch", "--", "me@x", "pw", "-h"},
         "interval \"-h\" is not a number of seconds or a count with s, m, h or d"},
        {{"./watch", "--renew", "2", "--", "", "pw"}, "the e-mail address is empty"},
        // Only the start of an unknown option, and only its printable bytes.
        {{"./watch", "-x\x1b[2J\x9b" "1", "me@x"}, "unknown option -x[2J1 (--help lists the options)"},
        {{"./watch", "--abcdefghijklmnopqrstuvwxyz0123456789", "me@x"},
         "unknown option --abcdefghijklmnopqrstuvwxyz0123 (--help lists the options)"},
    };
    for (const auto& c : cases) {
        // A stage would write its error line: nothing listens there.
        run_result r = run_with(c.args, "word\n", hosts_at(unused_port(), unused_port()));
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.err, "usage: ./watch [options] mail [passwd] [interval]\n" + c.reason + "\n")
            << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
    }
}

TEST(run, hosts_of_the_run_are_checked_before_the_password_prompt)
{
    const std::string usage = "usage: ./watch [options] mail [passwd] [interval]\n";
    // The host form every malformed --world or --platform value is refused with, after the
    // option's name.
    const std::string form = " takes a host, HOST or HOST:PORT, with https:// or http:// before it "
                             "if need be, and nothing after it\n";
    struct {
        std::vector<const char*> args;
        std::string err;
    } cases[] = {
        {{"./watch", "--world", "https://m7.3gokushi.jp/village.php", "me@x"}, usage + "--world" + form},
        {{"./watch", "--world", "m7.3gokushi.jp:0", "me@x"}, usage + "--world" + form},
        {{"./watch", "--world", "ftp://m7.3gokushi.jp", "me@x"}, usage + "--world" + form},
        {{"./watch", "--platform", "mixi.jp\r\nX: 1", "me@x"}, usage + "--platform" + form},
        {{"./watch", "--platform", "https://", "me@x"}, usage + "--platform" + form},
        // The signed login that came over HTTPS would go to the world in
        // the clear.
        {{"./watch", "--platform", "mixi.jp", "--world", "http://w.test", "me@x"},
         "the world http://w.test is plain HTTP while the platform is reached over HTTPS: the "
         "signed login would cross in the clear (write the world without http://, or the "
         "platform with it)\n"},
        {{"./watch", "--platform", "https://mixi.jp", "me@x"},
         "the world http://127.0.0.1:1 is plain HTTP while the platform is reached over HTTPS: the "
         "signed login would cross in the clear (write the world without http://, or the "
         "platform with it)\n"},
    };
    for (const auto& c : cases) {
        // A prompt would show on standard output, a connection an error line.
        run_result r = run_with(c.args, "word\n", hosts_at(unused_port(), 1));
        EXPECT_EQ(r.status, 1) << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[2];
        EXPECT_EQ(r.out, "") << c.args[2];
    }

    // --version names the build's hosts, whatever the run's are.
    settings hosts = hosts_at(1, 2);
    // --world w.test is given, yet the version text must name the settings' world host.
    run_result r = run_with({"./watch", "--world", "w.test", "-V"}, "", hosts);
    EXPECT_NE(r.out.find("game world host: http://127.0.0.1:2\n"), std::string::npos) << r.out;
}

TEST(run, words_after_the_interval_are_named_as_ignored)
{
    loopback_server platform({{send_step(ok({}))}});
    // After -1: "extra" is argument 4, "--" at 5 is not named, "--renew" at 6 is named with its
    // text as an option name, and "more" is 7.
    run_result r = run_with({"w", "me@x", "pw", "-1", "extra", "--", "--renew", "more"}, "",
                            hosts_at(platform.port, unused_port()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: login failed.\n");
    // Named by place, and by text only where the text is an option name: a
    // stray word may be a secret.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "ignored after the interval: argument 4, argument 6 (--renew), argument 7\n");
    EXPECT_EQ(r.err.find("extra"), std::string::npos);
    // One request only: the run stopped at the sign-in.
    EXPECT_EQ(platform.requests().size(), 1u);
}

TEST(run, unreadable_ca_file_ends_the_run_before_the_password_prompt)
{
    const char* const args[] = {"./watch", "--ca-file", "/no/such/ca.pem", "me@x"};
    // The array's range builds the argument vector.
    run_result r = run_with({args, args + 4}, "word\n", hosts_at(unused_port(), unused_port()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The CA file is checked before the prompt: standard output is empty even though input holds a
    // line.
    EXPECT_EQ(r.err, "the CA file /no/such/ca.pem cannot be read or holds no certificate\n");
}

TEST(run, no_secret_on_either_stream_whatever_fails)
{
    // Each secret the run handles: the password, the platform's session
    // cookie, the security token, the signed values and the game's cookie.
    const char* const password = "pw-secret-1";
    // The signed values must appear on neither stream; their numbers hold no "secret", so they are
    // searched for separately below.
    const std::string signed_answer =
        "{\\\"p\\\":31415926535,\\\"ts\\\":27182818284,\\\"cd\\\":\\\"cd_secret_4\\\",}";

    // The steps in their order: platform sign-in, application page, signed
    // request, game sign-in, poll. Each case breaks one step; the ones
    // before it answer as they should, the ones after it are never asked.
    struct {
        const char* name;
        // Index of the broken step, 0 to 4 in the order given above.
        std::size_t step;
        std::vector<server_step> failure;
        // The end of standard output's last line once the broken step stops the run.
        std::string last_line_end;
    } cases[] = {
        {"sign-in closed", 0, {close_step()}, "Error: login failed."},
        {"sign-in stalled", 0, {stall_step()}, "Error: login failed."},
        {"cookie without member", 0,
         {send_step(ok({"Set-Cookie: BF_SESSION=cookie-secret-2;"}, "pw-secret-1"))},
         "Error: mixi id."},
        {"application page closed", 1, {close_step()}, "Error: iframe."},
        {"no frame", 1, {send_step(ok({}, "cookie-secret-2 token-secret-3"))}, "Error: iframe."},
        {"frame host unusable", 1,
         {send_step(ok({}, "<iframe src=\"http://bad host/g#st=token-secret-3\" "
                           "id=\"app_content_6598\">"))},
         "Error: url parse error."},
        {"proxy stalled", 2, {stall_step()}, "Error"},
        {"no signed login", 2, {send_step(ok({}, "token-secret-3 p:31415926535"))}, "Error"},
        {"game sign-in closed", 3, {close_step()}, "Error: game.test login failed."},
        {"no game cookie", 3, {send_step(ok({}, "cd_secret_4"))}, "Error: game.test login failed."},
        {"poll closed", 4, {close_step()}, "\t?\t?\t?\t?\t?\t"},
        {"poll stalled", 4, {stall_step()}, "\t?\t?\t?\t?\t?\t"},
        {"poll without fields", 4, {send_step(ok({}, "game-secret-5"))}, "\t?\t?\t?\t?\t?\t"},
    };
    for (const auto& c : cases) {
        // Five scripts, empty by default: a step after the broken one gets none, since it is never
        // asked.
        std::vector<std::vector<server_step>> steps(5);
        // Steps before the broken one take the good answer, the broken step takes the failure, and
        // later ones stay empty.
        auto step = [&](std::size_t i, const std::vector<server_step>& good) {
            if (i < c.step)
                steps[i] = good;
            else if (i == c.step)
                steps[i] = c.failure;
        };
        // The proxy's script is set first because its port goes into the frame of step 1.
        step(2, {send_step(ok({}, signed_answer))});
        loopback_server proxy({steps[2]});
        step(0, {send_step(ok({"Set-Cookie: BF_SESSION=42_cookie-secret-2; path=/"}))});
        step(1, {send_step(ok({}, "<iframe src=\"http://127.0.0.1:" + std::to_string(proxy.port) +
                                      "/g?x#st=token-secret-3\" id=\"app_content_6598\">"))});
        step(3, {send_step(ok({"Set-Cookie: SSID=game-secret-5; path=/"}))});
        step(4, {send_step(ok({}, "<p>signed out</p>"))});
        // The platform serves steps 0 and 1 in that order, and the world serves steps 3 and 4.
        loopback_server platform({steps[0], steps[1]});
        loopback_server world({steps[3], steps[4]});

        settings hosts = hosts_at(platform.port, world.port);
        // 300 ms makes the stalled cases end quickly.
        hosts.network_timeout_ms = 300;
        run_result r = run_with({"w", "me@x", password, "-1"}, "", hosts);
        // The run got as far as the broken step, and said why it stopped.
        std::string end = c.last_line_end + "\n";
        // Guards the substr below against a start before the beginning.
        ASSERT_GE(r.out.size(), end.size()) << c.name;
        EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << c.name << ": " << r.out;
        // Every broken step leaves its cause on standard error.
        EXPECT_NE(r.err, "") << c.name;
        for (const std::string& stream : {r.out, r.err}) {
            std::string lower = stream;
            // The bytes are taken as unsigned char because tolower is undefined for negative
            // values other than EOF.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char b) { return static_cast<char>(std::tolower(b)); });
            EXPECT_EQ(lower.find("secret"), std::string::npos) << c.name << ": " << stream;
            EXPECT_EQ(stream.find("31415926535"), std::string::npos) << c.name << ": " << stream;
            EXPECT_EQ(stream.find("27182818284"), std::string::npos) << c.name << ": " << stream;
        }
    }
}
