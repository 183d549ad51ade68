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
