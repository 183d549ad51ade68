#include <gtest/gtest.h>

#include <sstream>

#include "session/run.h"
#include "tests/support/fixtures.h"

namespace {

struct run_result {
    int status;
    std::string out, err;
};

run_result run_with(std::vector<const char*> args, const std::string& input, const settings& hosts)
{
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = run(static_cast<int>(args.size()), args.data(), hosts, in, out, err);
    return {status, out.str(), err.str()};
}

std::string ok(const std::vector<std::string>& head, const std::string& body = "")
{
    return response("HTTP/1.1 200 OK", head, body);
}

} // namespace

TEST(run, usage_without_arguments)
{
    run_result r = run_with({"./watch"}, "", hosts_at(unused_port(), unused_port()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "usage: ./watch mail [passwd] [interval]\n");
    EXPECT_EQ(r.out, "");
}

TEST(run, password_from_argument_or_prompt)
{
    struct {
        const char* name;
        std::vector<const char*> args;
        std::string input, password_field, prompt;
    } cases[] = {
        {"argument", {"w", "me@x", "pa ss"}, "ignored", "password=pa%20ss", ""},
        {"prompt", {"w", "me@x"}, "\n\n  first second\n", "password=first", "# Ppasswd: "},
        {"empty argument", {"w", "me@x", ""}, "word", "password=word", "# Ppasswd: "},
        {"input at its end", {"w", "me@x"}, "", "password=", "# Ppasswd: "},
        {"only blanks", {"w", "me@x"}, " \n\t\n", "password=", "# Ppasswd: "},
        {"after options", {"w", "--renew", "2", "me@x", "pa ss"}, "", "password=pa%20ss", ""},
        {"after their end", {"w", "--", "me@x"}, "word", "password=word", "# Ppasswd: "},
    };
    for (const auto& c : cases) {
        // The platform sets no cookie: the run ends at the sign-in.
        loopback_server platform({{send_step(ok({}))}});
        run_result r = run_with(c.args, c.input, hosts_at(platform.port, unused_port()));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, c.prompt + "Error: login failed.\n") << c.name;
        std::string request = platform.requests().at(0);
        EXPECT_EQ(request.substr(request.rfind("\n\n") + 2),
                  "email=me%40x&next_url=%2fhome%2epl&" + c.password_field)
            << c.name;
    }
}

TEST(run, whole_chain_with_single_poll)
{
    loopback_server proxy({{send_step(ok({}, "{\\\"p\\\":5,\\\"ts\\\":6,\\\"cd\\\":\\\"c7\\\",}"))}});
    std::string frame = "<iframe src=\"http://127.0.0.1:" + std::to_string(proxy.port) +
                        "/g?x#st=tok\" id=\"app_content_6598\">";
    loopback_server platform({{send_step(ok({"Set-Cookie: BF_SESSION=9_a; path=/"}))},
                              {send_step(ok({}, frame))}});
    loopback_server world(
        {{send_step(ok({"Set-Cookie: G=1; path=/"}))},
         {send_step(ok({}, "<span class=\"normal\" id=\"rice\">42</span>"))}});

    run_result r = run_with({"w", "me@x", "pw", "-1", "extra"}, "",
                            hosts_at(platform.port, world.port));
    EXPECT_EQ(r.status, 0);
    std::string expected_start =
        "# mixi ssid: BF_SESSION=***;\n# 3gokushi ssid: G=***;\n# interval =  -1\n";
    EXPECT_EQ(r.out.substr(0, expected_start.size()), expected_start);
    std::string report = r.out.substr(expected_start.size());
    EXPECT_EQ(report.substr(report.find('\t')), "\t?\t?\t?\t42\t?\t\n");
    EXPECT_EQ(r.err, "");

    std::vector<std::string> world_requests = world.requests();
    EXPECT_EQ(world_requests.at(0).substr(0, 40), "GET /login.php?ts=6&cd=c7&p=5&ch=m HTTP/");
    EXPECT_NE(world_requests.at(1).find("\nCookie: G=1;\n"), std::string::npos);
}

TEST(run, stage_errors_end_with_status_one)
{
    loopback_server platform({{send_step(ok({"Set-Cookie: BF_SESSION=9_a;"}))},
                              {send_step(ok({}, "no frame here"))}});
    run_result r = run_with({"w", "me@x", "pw"}, "", hosts_at(platform.port, unused_port()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "# mixi ssid: BF_SESSION=***;\nError: iframe.\n");
}

TEST(run, help_and_version_go_to_output_and_connect_nowhere)
{
    settings hosts = hosts_at(unused_port(), unused_port());
    hosts.version = "9.8.7";
    const std::string version = "village-watch 9.8.7\nplatform host: " + hosts.platform_host +
                                "\ngame interface host: iface.test\ngame world host: " +
                                hosts.game_world_host + "\ngame domain: game.test\n";
    const std::string help_start = "usage: ./watch [options] mail [passwd] [interval]\n";
    const std::string help_end = "\n  ./watch you@example.com | tee village.tsv\n";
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
        ASSERT_GE(r.out.size(), c.end.size()) << c.args[1];
        EXPECT_EQ(r.out.substr(0, c.start.size()), c.start) << c.args[1];
        EXPECT_EQ(r.out.substr(r.out.size() - c.end.size()), c.end) << c.args[1];
        EXPECT_EQ(r.err, "") << c.args[1];
    }
    EXPECT_NE(run_with({"w", "-h"}, "", hosts).out.find("\"1.5\" is 1, \"abc\" is 0"),
              std::string::npos);
}

TEST(run, wrong_options_give_usage_and_reason_without_connecting)
{
    struct {
        std::vector<const char*> args;
        std::string reason;
    } cases[] = {
        {{"./watch", "-x", "me@x", "pw"}, "unknown option -x (--help lists the options)"},
        {{"./watch", "--renew", "0", "me@x", "pw"}, "--renew needs a whole number of polls, 1 or more"},
        {{"./watch", "--renew", "3"}, "the e-mail address is missing"},
        {{"./watch", "--"}, "the e-mail address is missing"},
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
