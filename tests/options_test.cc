#include <gtest/gtest.h>

#include <vector>

#include "cli/command_line.h"

namespace {

// What a command line was read as, on one line, so that a table can say it.
std::string reading(const command_line& l)
{
    const run_options& o = l.options;
    std::string text = "mail=" + l.email + " passwd=" + l.password +
                       " interval=" + std::to_string(l.interval);
    if (o.help)
        text += " help";
    if (o.version)
        text += " version";
    if (o.renew_after)
        text += " renew=" + std::to_string(o.renew_after);
    // Given empty is not the same as not given.
    if (o.proxy_given)
        text += " proxy=" + o.proxy;
    if (o.noproxy_given)
        text += " noproxy=" + o.noproxy;
    const struct {
        const char* name;
        const std::string& value;
    } values[] = {{"password-file", o.password_file}, {"ca-file", o.ca_file},
                  {"metrics", o.metrics_file},        {"platform", o.platform_host},
                  {"world", o.world_host},            {"page", o.page_file},
                  {"from-report", o.report_file},     {"ignored", l.ignored}};
    for (const auto& v : values)
        if (!v.value.empty())
            text += std::string(" ") + v.name + "=" + v.value;
    return text;
}

std::string read(const std::vector<const char*>& args, bool& ok)
{
    command_line line;
    std::string reason;
    ok = read_command_line(static_cast<int>(args.size()), args.data(), line, reason);
    return ok ? reading(line) : reason;
}

} // namespace

// Options anywhere before "--", as GNU programs take them; the positional
// words are mail, passwd and interval.
TEST(command_line, options_and_words_are_read_into_the_run)
{
    struct {
        std::vector<const char*> args;
        std::string read;
    } cases[] = {
        {{"w", "me@x"}, "mail=me@x passwd= interval=30"},
        {{"w", "me@x", "pw", "60"}, "mail=me@x passwd=pw interval=60"},
        {{"w", "-h", "me@x"}, "mail= passwd= interval=30 help"},
        {{"w", "me@x", "-h"}, "mail= passwd= interval=30 help"},
        {{"w", "--help"}, "mail= passwd= interval=30 help"},
        // The words are not judged when the help is all that is asked.
        {{"w", "--help", "me@x", "pw", "5min"}, "mail= passwd= interval=30 help"},
        {{"w", "--version", "-h"}, "mail= passwd= interval=30 help version"},
        {{"w", "--renew", "3", "me@x", "pw"}, "mail=me@x passwd=pw interval=30 renew=3"},
        {{"w", "--renew=12", "me@x"}, "mail=me@x passwd= interval=30 renew=12"},
        {{"w", "--renew", "007", "--renew=2147483647", "me@x"},
         "mail=me@x passwd= interval=30 renew=2147483647"},
        {{"w", "--", "-me@x"}, "mail=-me@x passwd= interval=30"},
        {{"w", "me@x", "--", "-pw-", "-1"}, "mail=me@x passwd=-pw- interval=-1"},
        {{"w", "--ca-file=/a b/c.pem", "me@x"}, "mail=me@x passwd= interval=30 ca-file=/a b/c.pem"},
        {{"w", "--platform=http://127.0.0.1:8080", "--world=https://w:1", "me@x"},
         "mail=me@x passwd= interval=30 platform=http://127.0.0.1:8080 world=https://w:1"},
        // A proxy, and the hosts kept from it; an empty value means
        // something for both: --proxy '' goes direct, --noproxy '' sends
        // every host through the proxy, whatever no_proxy says.
        {{"w", "--proxy", "http://u:p@h:3128", "me@x"},
         "mail=me@x passwd= interval=30 proxy=http://u:p@h:3128"},
        {{"w", "--proxy=h:1", "--noproxy=a,b", "me@x"},
         "mail=me@x passwd= interval=30 proxy=h:1 noproxy=a,b"},
        {{"w", "--proxy", "", "me@x"}, "mail=me@x passwd= interval=30 proxy="},
        {{"w", "me@x", "pw", "--proxy=", "--noproxy", "*"},
         "mail=me@x passwd=pw interval=30 proxy= noproxy=*"},
        {{"w", "--noproxy=", "me@x"}, "mail=me@x passwd= interval=30 noproxy="},
        // After the words as before them.
        {{"w", "a@b", "pw", "5m", "--metrics", "x.prom"},
         "mail=a@b passwd=pw interval=300 metrics=x.prom"},
        {{"w", "--page", "v.html", "a@b"}, "mail=a@b passwd= interval=30 page=v.html"},
        // A page made from a report takes no address.
        {{"w", "--from-report", "v.tsv"}, "mail= passwd= interval=30 from-report=v.tsv"},
        {{"w", "--from-report=v.tsv", "--page=p.html"},
         "mail= passwd= interval=30 page=p.html from-report=v.tsv"},
        {{"w", "a@b", "--world", "m7.3gokushi.jp", "pw", "--renew=2", "1h30m"},
         "mail=a@b passwd=pw interval=5400 renew=2 world=m7.3gokushi.jp"},
        // A negative number and "-" alone are words, not options.
        {{"w", "me@x", "pw", "-1"}, "mail=me@x passwd=pw interval=-1"},
        {{"w", "me@x", "-", "0"}, "mail=me@x passwd=- interval=0"},
        // The interval words.
        {{"w", "m", "p", "0"}, "mail=m passwd=p interval=0"},
        {{"w", "m", "p", "030"}, "mail=m passwd=p interval=30"},
        {{"w", "m", "p", "30s"}, "mail=m passwd=p interval=30"},
        {{"w", "m", "p", "2h"}, "mail=m passwd=p interval=7200"},
        {{"w", "m", "p", "1d"}, "mail=m passwd=p interval=86400"},
        {{"w", "m", "p", "1d2h3m4s"}, "mail=m passwd=p interval=93784"},
        {{"w", "m", "p", "0s"}, "mail=m passwd=p interval=0"},
        {{"w", "m", "p", "2147483647"}, "mail=m passwd=p interval=2147483647"},
        {{"w", "m", "p", "-2147483648"}, "mail=m passwd=p interval=-2147483648"},
        {{"w", "m", "p", "596523h"}, "mail=m passwd=p interval=2147482800"},
        {{"w", "m", "p", "24855d3h14m7s"}, "mail=m passwd=p interval=2147483647"},
        // With a password file the word after the address is the interval
        // when it begins as one; an empty password word is no password.
        {{"w", "--password-file", "pw.txt", "me@x", "5m"},
         "mail=me@x passwd= interval=300 password-file=pw.txt"},
        {{"w", "me@x", "-1", "--password-file=pw.txt"},
         "mail=me@x passwd= interval=-1 password-file=pw.txt"},
        {{"w", "--password-file", "pw.txt", "me@x", "", "60"},
         "mail=me@x passwd= interval=60 password-file=pw.txt"},
        // Words after the interval are named by place, and by text only
        // where it is an option's name: a stray word may be a secret.
        {{"w", "me@x", "pw", "30", "x"}, "mail=me@x passwd=pw interval=30 ignored=argument 4"},
        {{"w", "--renew", "2", "me@x", "pw", "30", "secret", "--", "--renew=3"},
         "mail=me@x passwd=pw interval=30 renew=2 ignored=argument 6, argument 8 (--renew)"},
    };
    for (const auto& c : cases) {
        bool ok = false;
        std::string got = read(c.args, ok);
        EXPECT_TRUE(ok) << c.read << "\n" << got;
        EXPECT_EQ(got, c.read);
    }
}

// Each refusal names what was wrong, in the words the user typed where
// they cannot be a secret.
TEST(command_line, wrong_words_are_refused_with_what_was_wrong)
{
    const std::string bad_count = "--renew needs a whole number of polls, 1 or more";
    const std::string not_interval = "\" is not a number of seconds or a count with s, m, h or d";
    const std::string too_long = "\" is out of range: at most 2147483647 seconds (68 years)";
    const std::string hidden = " begins with \"-\" but is no option; it is not shown, as it may "
                               "be the password: a password that begins with \"-\" goes after "
                               "\"--\" (--help lists the options)";
    struct {
        std::vector<const char*> args;
        std::string reason;
    } cases[] = {
        {{"w", "-x", "me@x"}, "unknown option -x (--help lists the options)"},
        {{"w", "-hV"}, "unknown option -hV (--help lists the options)"},
        {{"w", "-h=1"}, "unknown option -h (--help lists the options)"},
        {{"w", "--help=yes"}, "--help takes no value"},
        {{"w", "--password=secret", "me@x"}, "unknown option --password (--help lists the options)"},
        {{"w", "--renewal", "3"}, "unknown option --renewal (--help lists the options)"},
        // A password glued to a letter must not be shown at length, nor
        // bytes that move the terminal.
        {{"w", "-p0123456789012345678901234567890123456789"},
         "unknown option -p012345678901234567890123456789 (--help lists the options)"},
        {{"w", "-\x1b]0;x\x07\xc2\x9b"}, "unknown option -]0;x (--help lists the options)"},
        // After the address a word may be the password: only a mistyped
        // long option is shown.
        {{"w", "me@x", "--metric", "m.prom"}, "unknown option --metric (--help lists the options)"},
        {{"w", "me@x", "-pw-", "30"}, "argument 2" + hidden},
        {{"w", "me@x", "pw", "--Secret!"}, "argument 3" + hidden},
        {{"w", "--renew"}, bad_count},
        {{"w", "--renew", "0", "me@x"}, bad_count},
        {{"w", "--renew", "-1", "me@x"}, bad_count},
        {{"w", "--renew", "+3", "me@x"}, bad_count},
        {{"w", "--renew", "me@x"}, bad_count},
        {{"w", "--renew=2147483648"}, bad_count},
        {{"w", "me@x", "pw", "--renew", "1.5"}, bad_count},
        {{"w", "--ca-file=", "me@x"}, "--ca-file needs a file of PEM certificates"},
        {{"w", "--metrics"}, "--metrics needs the name of a file"},
        {{"w", "me@x", "--page="}, "--page needs the name of a file"},
        {{"w", "--from-report"}, "--from-report needs the name of a report"},
        {{"w", "--from-report", "v.tsv", "me@x", "pw"},
         "--from-report takes no address, password or interval (argument 3)"},
        {{"w", "me@x", "--metrics="}, "--metrics needs the name of a file"},
        {{"w", "--world=", "me@x"}, "--world needs a host, such as m7.3gokushi.jp"},
        {{"w", "--platform"}, "--platform needs a host, such as mixi.jp"},
        {{"w", "--proxies=x"}, "unknown option --proxies (--help lists the options)"},
        {{"w", "--proxy"}, "--proxy needs a proxy's URL, such as http://proxy.example:3128, or '' for none"},
        {{"w", "me@x", "--noproxy"}, "--noproxy needs a list of hosts reached without the proxy, or '*'"},
        {{"w", "--renew", "3"}, "the e-mail address is missing"},
        {{"w", "--"}, "the e-mail address is missing"},
        // An unset variable in a service's configuration.
        {{"w", "--password-file", "pw.txt", "--", "", "5m"}, "the e-mail address is empty"},
        {{"w", "", "pw"}, "the e-mail address is empty"},
        // Typos in the interval, which a leading-digits reading would turn
        // into polls back to back.
        {{"w", "me@x", "pw", "5min"}, "interval \"5min" + not_interval},
        {{"w", "me@x", "pw", "0.5m"}, "interval \"0.5m" + not_interval},
        {{"w", "me@x", "pw", "1.5"}, "interval \"1.5" + not_interval},
        {{"w", "me@x", "pw", "abc"}, "interval \"abc" + not_interval},
        {{"w", "me@x", "pw", ""}, "interval \"" + not_interval},
        {{"w", "me@x", "pw", " 30"}, "interval \" 30" + not_interval},
        {{"w", "me@x", "pw", "+3"}, "interval \"+3" + not_interval},
        {{"w", "me@x", "pw", "-0"}, "interval \"-0" + not_interval},
        {{"w", "me@x", "pw", "-1m"}, "interval \"-1m" + not_interval},
        {{"w", "me@x", "pw", "5M"}, "interval \"5M" + not_interval},
        {{"w", "me@x", "pw", "30m1h"}, "interval \"30m1h" + not_interval},
        {{"w", "me@x", "pw", "1h1h"}, "interval \"1h1h" + not_interval},
        {{"w", "me@x", "pw", "1h30"}, "interval \"1h30" + not_interval},
        {{"w", "me@x", "pw", "m"}, "interval \"m" + not_interval},
        {{"w", "me@x", "pw", "\x1b[2J"}, "interval \"?[2J" + not_interval},
        {{"w", "me@x", "pw", "99999999999"}, "interval \"99999999999" + too_long},
        {{"w", "me@x", "pw", "2147483648"}, "interval \"2147483648" + too_long},
        {{"w", "me@x", "pw", "-2147483649"}, "interval \"-2147483649" + too_long},
        {{"w", "me@x", "pw", "596524h"}, "interval \"596524h" + too_long},
        {{"w", "me@x", "pw", "99999999999999999999d"}, "interval \"99999999999999999999d" + too_long},
        // With a password file: a word that begins as an interval is one.
        {{"w", "--password-file", "pw.txt", "mail", "1.5"}, "interval \"1.5" + not_interval},
        {{"w", "--password-file", "pw.txt", "mail", "pw"},
         "a password argument and --password-file: give one of them"},
        {{"w", "--password-file", "pw.txt", "mail", "pw", "60"},
         "a password argument and --password-file: give one of them"},
    };
    for (const auto& c : cases) {
        bool ok = true;
        std::string got = read(c.args, ok);
        EXPECT_FALSE(ok) << c.reason;
        EXPECT_EQ(got, c.reason);
    }
}
