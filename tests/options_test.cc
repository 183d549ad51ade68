#include <gtest/gtest.h>

#include <vector>

#include "cli/options.h"

TEST(options, leading_options_and_first_positional)
{
    struct {
        std::vector<const char*> args;
        int first;
        bool help, version;
        std::int32_t renew_after;
        std::string ca_file = "", platform = "", world = "";
        std::string metrics_file = "";
    } cases[] = {
        {{"w"}, 1, false, false, 0},
        {{"w", "me@x", "-h"}, 1, false, false, 0},
        {{"w", "-h", "me@x"}, 2, true, false, 0},
        {{"w", "--help"}, 2, true, false, 0},
        {{"w", "-V"}, 2, false, true, 0},
        {{"w", "--version", "-h"}, 3, true, true, 0},
        {{"w", "--renew", "3", "me@x", "pw"}, 3, false, false, 3},
        {{"w", "--renew=12", "me@x"}, 2, false, false, 12},
        {{"w", "--renew", "007", "--renew=2147483647"}, 4, false, false, 2147483647},
        {{"w", "--", "-me@x"}, 2, false, false, 0},
        {{"w", "-V", "--", "--help"}, 3, false, true, 0},
        {{"w", "--ca-file", "ca.pem", "me@x"}, 3, false, false, 0, "ca.pem"},
        {{"w", "--ca-file=/a b/c.pem", "-V"}, 3, false, true, 0, "/a b/c.pem"},
        // Taken as written: the run checks the hosts.
        {{"w", "--world", "m7.3gokushi.jp", "me@x"}, 3, false, false, 0, "", "", "m7.3gokushi.jp"},
        {{"w", "--platform=http://127.0.0.1:8080", "--world=https://w:1", "me@x"}, 3, false, false,
         0, "", "http://127.0.0.1:8080", "https://w:1"},
        {{"w", "--metrics", "/var/lib/x/village.prom", "me@x"}, 3, false, false, 0, "", "", "",
         "/var/lib/x/village.prom"},
        {{"w", "--metrics=v.prom", "--renew=2"}, 3, false, false, 2, "", "", "", "v.prom"},
    };
    for (const auto& c : cases) {
        run_options options;
        std::string reason;
        int first = parse_options(static_cast<int>(c.args.size()), c.args.data(), options, reason);
        std::string name = c.args.size() > 1 ? c.args[1] : "none";
        EXPECT_EQ(first, c.first) << name;
        EXPECT_EQ(options.help, c.help) << name;
        EXPECT_EQ(options.version, c.version) << name;
        EXPECT_EQ(options.renew_after, c.renew_after) << name;
        EXPECT_EQ(options.ca_file, c.ca_file) << name;
        EXPECT_EQ(options.metrics_file, c.metrics_file) << name;
        EXPECT_EQ(options.platform_host, c.platform) << name;
        EXPECT_EQ(options.world_host, c.world) << name;
        EXPECT_EQ(reason, "") << name;
    }
}

TEST(options, wrong_options_give_one_line_reason)
{
    const std::string bad_count = "--renew needs a whole number of polls, 1 or more";
    struct {
        std::vector<const char*> args;
        std::string reason;
    } cases[] = {
        {{"w", "-x", "me@x"}, "unknown option -x (--help lists the options)"},
        {{"w", "-"}, "unknown option - (--help lists the options)"},
        {{"w", "-hV"}, "unknown option -hV (--help lists the options)"},
        {{"w", "--password=secret", "me@x"}, "unknown option --password (--help lists the options)"},
        {{"w", "--renewal", "3"}, "unknown option --renewal (--help lists the options)"},
        // A password glued to a letter must not be shown at length, nor
        // bytes that move the terminal.
        {{"w", "-p0123456789012345678901234567890123456789"},
         "unknown option -p012345678901234567890123456789 (--help lists the options)"},
        {{"w", "-\x1b]0;x\x07\xc2\x9b"}, "unknown option -]0;x (--help lists the options)"},
        {{"w", "--renew"}, bad_count},
        {{"w", "--renew", "0", "me@x"}, bad_count},
        {{"w", "--renew", "-1", "me@x"}, bad_count},
        {{"w", "--renew", "+3", "me@x"}, bad_count},
        {{"w", "--renew", "3x", "me@x"}, bad_count},
        {{"w", "--renew", "me@x"}, bad_count},
        {{"w", "--renew="}, bad_count},
        {{"w", "--ca-file"}, "--ca-file needs a file of PEM certificates"},
        {{"w", "--ca-file=", "me@x"}, "--ca-file needs a file of PEM certificates"},
        {{"w", "--metrics"}, "--metrics needs the name of a file"},
        {{"w", "--metrics=", "me@x"}, "--metrics needs the name of a file"},
        {{"w", "--renew=2147483648"}, bad_count},
        {{"w", "-h", "--renew", "1.5"}, bad_count},
        {{"w", "--world"}, "--world needs a host, such as m7.3gokushi.jp"},
        {{"w", "--world=", "me@x"}, "--world needs a host, such as m7.3gokushi.jp"},
        {{"w", "--platform"}, "--platform needs a host, such as mixi.jp"},
        {{"w", "--worlds", "x"}, "unknown option --worlds (--help lists the options)"},
        {{"w", "--proxy"}, "--proxy needs a proxy's URL, such as http://proxy.example:3128, or '' for none"},
        {{"w", "--noproxy"}, "--noproxy needs a list of hosts reached without the proxy, or '*'"},
        {{"w", "--proxies=x"}, "unknown option --proxies (--help lists the options)"},
    };
    for (const auto& c : cases) {
        run_options options;
        std::string reason;
        EXPECT_EQ(parse_options(static_cast<int>(c.args.size()), c.args.data(), options, reason), -1)
            << c.args[1];
        EXPECT_EQ(reason, c.reason) << c.args[1];
    }
}

// An empty value means something for both: --proxy '' goes direct, and
// --noproxy '' sends every host through the proxy, whatever no_proxy says.
TEST(options, proxy_and_noproxy_take_any_value_even_an_empty_one)
{
    struct {
        std::vector<const char*> args;
        int first;
        bool proxy_given;
        std::string proxy;
        bool noproxy_given;
        std::string noproxy;
    } cases[] = {
        {{"w", "me@x"}, 1, false, "", false, ""},
        {{"w", "--proxy", "http://u:p@h:3128", "me@x"}, 3, true, "http://u:p@h:3128", false, ""},
        {{"w", "--proxy=h:1", "--noproxy=a,b", "me@x"}, 3, true, "h:1", true, "a,b"},
        {{"w", "--proxy", "", "me@x"}, 3, true, "", false, ""},
        {{"w", "--proxy=", "--noproxy", "*"}, 4, true, "", true, "*"},
        {{"w", "--noproxy=", "me@x"}, 2, false, "", true, ""},
    };
    for (const auto& c : cases) {
        run_options options;
        std::string reason;
        EXPECT_EQ(parse_options(static_cast<int>(c.args.size()), c.args.data(), options, reason),
                  c.first)
            << c.args[1];
        EXPECT_EQ(reason, "") << c.args[1];
        EXPECT_EQ(options.proxy_given, c.proxy_given) << c.args[1];
        EXPECT_EQ(options.proxy, c.proxy) << c.args[1];
        EXPECT_EQ(options.noproxy_given, c.noproxy_given) << c.args[1];
        EXPECT_EQ(options.noproxy, c.noproxy) << c.args[1];
    }
}

TEST(options, option_names_among_the_positional_arguments)
{
    struct {
        std::vector<const char*> args;
        bool ok;
        std::string ignored;
    } cases[] = {
        {{"w", "me@x"}, true, ""},
        {{"w", "me@x", "pw", "30"}, true, ""},
        // A password may begin with a dash when it names no option.
        {{"w", "me@x", "-pw-", "-1"}, true, ""},
        {{"w", "me@x", "--renew"}, false, ""},
        {{"w", "me@x", "-h"}, false, ""},
        {{"w", "me@x", "pw", "--version"}, false, ""},
        {{"w", "me@x", "pw", "--renew=2"}, false, ""},
        {{"w", "me@x", "--metrics=v.prom"}, false, ""},
        {{"w", "me@x", "--world", "m7.3gokushi.jp"}, false, ""},
        {{"w", "me@x", "pw", "30", "x"}, true, "argument 4"},
        {{"w", "me@x", "pw", "30", "-V", "secret"}, true, "argument 4 (-V), argument 5"},
    };
    for (const auto& c : cases) {
        std::string reason, ignored;
        EXPECT_EQ(check_positionals(static_cast<int>(c.args.size()), c.args.data(), 1, reason,
                                    ignored),
                  c.ok)
            << c.args.back();
        EXPECT_EQ(reason, c.ok ? "" : "options go before the e-mail address") << c.args.back();
        EXPECT_EQ(ignored, c.ignored) << c.args.back();
    }
}
