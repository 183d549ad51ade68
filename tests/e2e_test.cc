// The watcher program itself, run against the stand-in world on loopback.
// VILLAGE_WATCH_CMD names another watcher command (the Windows build under
// Wine, say); VILLAGE_WATCH_REFERENCE a second one whose lines must match.
#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "tests/support/loopback_server.h"
#include "tests/support/metric_samples.h"
#include "tests/support/password_files.h"
#include "tests/support/process.h"
#include "tests/support/relay.h"
#include "tests/support/tls_server.h"

namespace {

const char* const account = "watcher@example.com";
const char* const password = "s3cret pass";

child_process sandbox;

// The value after "name=" on the world's ready line, up to the next blank.
std::string ready_value(const std::string& line, const std::string& name)
{
    std::string::size_type start = line.find(" " + name + "=");
    if (start == std::string::npos)
        return "";
    start += name.size() + 2;
    return line.substr(start, line.find_first_of(" \n", start) - start);
}

// The world takes free ports and names them on its ready line; the watchers
// started by the tests find them in the environment.
// Starts the world with these arguments and points the watchers at it;
// gives its ready line, or "" when it did not start.
std::string start_world(child_process& process, const std::vector<std::string>& args)
{
    std::vector<std::string> words = {SANDBOX_PATH};
    words.insert(words.end(), args.begin(), args.end());
    process = start_process(words);
    std::string out, err;
    read_output(process, 1, 20, out, err);
    std::string platform = ready_value(out, "platform"), world = ready_value(out, "world");
    if (out.compare(0, 16, "# sandbox ready ") != 0 || platform.empty() || world.empty()) {
        ADD_FAILURE() << "the world did not start: " << out << err;
        return "";
    }
    // A plain world's ready line names its hosts without a scheme, which
    // to the watcher means HTTPS.
    for (std::string* host : {&platform, &world})
        if (host->compare(0, 8, "https://") != 0)
            *host = "http://" + *host;
    setenv("VILLAGE_WATCH_PLATFORM_HOST", platform.c_str(), 1);
    setenv("VILLAGE_WATCH_GAME_WORLD_HOST", world.c_str(), 1);
    return out;
}

const std::vector<std::string> free_ports = {"--platform", "0", "--proxy", "0", "--world", "0"};

struct world_environment : testing::Environment {
    void SetUp() override
    {
        // The watchers go straight to the world unless a test names a proxy.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        ASSERT_NE(start_world(sandbox, free_ports), "");
    }
    void TearDown() override { EXPECT_EQ(finish_process(sandbox, true), 0); }
};

testing::Environment* const world = testing::AddGlobalTestEnvironment(new world_environment);

struct watch_result {
    int status;
    std::string out, err;
};

// Runs the watcher; with stop_after_lines it is stopped once it has written
// that many lines, as a user stops a watcher that polls for ever, and out
// keeps just those lines: a fast watcher may have written more by then.
watch_result watch_once(const std::vector<std::string>& command, const std::vector<std::string>& args,
                        const std::string& input, std::size_t stop_after_lines)
{
    std::vector<std::string> words = command;
    words.insert(words.end(), args.begin(), args.end());
    child_process child = start_process(words);
    if (!input.empty() && write(child.in, input.data(), input.size()) < 0)
        ADD_FAILURE() << "cannot write to the watcher";
    close(child.in);
    child.in = -1;
    watch_result r;
    read_output(child, stop_after_lines, 60, r.out, r.err);
    r.status = finish_process(child, stop_after_lines > 0);
    std::string::size_type end = 0;
    for (std::size_t line = 0; line < stop_after_lines && end != std::string::npos; ++line) {
        end = r.out.find('\n', end);
        if (end != std::string::npos)
            ++end;
    }
    if (stop_after_lines > 0 && end != std::string::npos)
        r.out.erase(end);
    return r;
}

watch_result watch(const std::vector<std::string>& command, const std::vector<std::string>& args,
                   const std::string& input = "", std::size_t stop_after_lines = 0)
{
    watch_result r = watch_once(command, args, input, stop_after_lines);
    // Wine now and then ends a process before the program has run (see
    // tests/support/wine_run); the watcher always writes something, so such
    // a run is made once more.
    if (!command.empty() && command[0] == "wine" && r.status != 0 && r.status < 128 &&
        r.out.empty() && r.err.empty()) {
        std::fprintf(stderr, "# Wine ended the watcher with status %d before it wrote anything; once more\n",
                     r.status);
        r = watch_once(command, args, input, stop_after_lines);
    }
    return r;
}

std::vector<std::string> watcher() { return command_from_env("VILLAGE_WATCH_CMD", {WATCHER_PATH}); }

// Lines without the line end; a Windows program ends them with CR LF.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A host written for plain HTTP; without the scheme it means HTTPS.
std::string plain(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// The line before the sign-in of a watcher whose platform is plain HTTP.
std::string plain_password(const std::string& host)
{
    return "the password goes over plain HTTP to " + host + ", as http:// was written for the platform";
}

// What a run of the world's watcher writes on standard error when all goes
// well: that line alone when the world it was pointed at is plain.
std::vector<std::string> note_of_plain_platform()
{
    std::string platform = getenv("VILLAGE_WATCH_PLATFORM_HOST");
    if (platform.compare(0, 7, "http://") != 0)
        return {};
    return {plain_password(platform.substr(7))};
}

const std::regex report_line("[0-9]+\t[0-9]+\t[0-9]+\t[0-9]+\t[0-9]+\t[0-9]+\t");
const char* const mixi_line = "# mixi ssid: BF_SESSION=***;BF_STAMP=***;";
const char* const game_line = "# 3gokushi ssid: SSID=***;";
// Over HTTPS a sign-in keeps what a browser's store would send: every
// cookie the answer set, the world's scratch cookie too, as a Cookie line
// writes them.
const char* const tls_mixi_line = "# mixi ssid: BF_SESSION=***; BF_STAMP=***";
const char* const tls_game_line = "# 3gokushi ssid: tmp=***; SSID=***";

// A report without its times, the sign-in lines of a run over HTTPS read
// as those of a plain run.
std::vector<std::string> as_plain(std::vector<std::string> report)
{
    for (std::string& line : report)
        if (line == tls_mixi_line)
            line = mixi_line;
        else if (line == tls_game_line)
            line = game_line;
    return report;
}

} // namespace

TEST(watcher, usage_line_without_arguments)
{
    watch_result r = watch(watcher(), {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> err = lines_of(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_EQ(err[0].substr(0, 7), "usage: ");
    EXPECT_NE(err[0].find("village-watch"), std::string::npos);
    EXPECT_EQ(err[0].substr(err[0].size() - 25), " mail [passwd] [interval]");
}

TEST(watcher, single_poll_ends_with_status_zero)
{
    watch_result r = watch(watcher(), {account, password, "-1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], mixi_line);
    EXPECT_EQ(lines[1], game_line);
    EXPECT_EQ(lines[2], "# interval =  -1");
    EXPECT_TRUE(std::regex_match(lines[3], report_line)) << lines[3];
    EXPECT_EQ(lines_of(r.err), note_of_plain_platform());
}

TEST(watcher, failures_end_with_status_one)
{
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string input, out;
    } cases[] = {
        {"wrong password", {account, "wrong", "-1"}, "", "Error: login failed."},
        // The whole line is the password: the first word alone is wrong.
        {"prompt takes the whole line", {account}, "s3cret\n", "# Ppasswd: Error: login failed."},
        {"empty argument prompts", {account, "", "-1"}, "wrong\n", "# Ppasswd: Error: login failed."},
        {"unknown account", {"someone@example.com", password, "-1"}, "", "Error: login failed."},
        {"password without an end", {account}, std::string(5000, '\0'),
         "# Ppasswd: Error: password too long."},
    };
    for (const auto& c : cases) {
        watch_result r = watch(watcher(), c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(lines_of(r.out), std::vector<std::string>{c.out}) << c.name;
    }
}

// Typed as it is, blanks kept, whatever the line end; input that ends
// before a line is said on standard error, and nothing is sent.
TEST(watcher, password_typed_at_the_prompt)
{
    struct {
        const char* name;
        std::string input;
        int status;
        std::size_t lines;
    } cases[] = {
        {"blank inside", std::string(password) + "\n", 0, 4},
        {"CR LF", std::string(password) + "\r\nmore\n", 0, 4},
        {"no line end", password, 0, 4},
        {"end of input", "", 1, 1},
    };
    for (const auto& c : cases) {
        watch_result r = watch(watcher(), {account, "", "-1"}, c.input);
        EXPECT_EQ(r.status, c.status) << c.name << r.err;
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), c.lines) << c.name << r.out;
        if (c.status == 0) {
            EXPECT_EQ(lines[0], std::string("# Ppasswd: ") + mixi_line) << c.name;
            EXPECT_TRUE(std::regex_match(lines[3], report_line)) << c.name << lines[3];
        } else {
            EXPECT_EQ(r.out, "# Ppasswd: ") << c.name;
            EXPECT_EQ(lines_of(r.err), std::vector<std::string>{
                                           "no password: standard input ended before a line was typed"})
                << c.name;
        }
    }
}

TEST(watcher, interval_argument_conversion)
{
    struct {
        std::string argument, shown;
        std::size_t reports;
    } cases[] = {
        {"0", "0", 3},  // polls follow one another at once
        {"5m", "300", 1},
        {"1h30m", "5400", 1},
    };
    for (const auto& c : cases) {
        watch_result r = watch(watcher(), {account, password, c.argument}, "", 3 + c.reports);
        // At interval 0 more lines may have come by the time the watcher
        // is stopped; every one of them is a whole report line.
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 3 + c.reports) << c.argument << ": " << r.out << r.err;
        EXPECT_EQ(lines[2], "# interval =  " + c.shown);
        for (std::size_t i = 3; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], report_line)) << lines[i];
    }
    // A typo in the interval would have polled back to back: refused
    // before the sign-in, whose line would show on standard output.
    for (const char* typo : {"abc", "12x", "5min", "99999999999"}) {
        watch_result r = watch(watcher(), {account, password, typo}, "", 1);
        EXPECT_EQ(r.status, 1) << typo;
        EXPECT_EQ(r.out, "") << typo;
        std::vector<std::string> lines = lines_of(r.err);
        ASSERT_EQ(lines.size(), 2u) << typo << ": " << r.err;
        EXPECT_EQ(lines[1].substr(0, 11 + std::strlen(typo)), "interval \"" + std::string(typo) + "\"")
            << r.err;
    }
}

// As in "village-watch ... | head -5": once the reader has gone, the
// watcher says so on standard error and ends with status 1.
TEST(watcher, stops_when_the_reader_of_its_output_has_gone)
{
    std::vector<std::string> words = watcher();
    words.insert(words.end(), {account, password, "0"});
    child_process child = start_process(words);
    close(child.in);
    child.in = -1;
    std::string out, err;
    read_output(child, 5, 60, out, err);
    ASSERT_GE(lines_of(out).size(), 5u) << out << err;
    close(child.out);
    child.out = -1;

    // Standard error ends when the watcher does.
    for (int tries = 0; tries < 400; ++tries) {
        pollfd readable = {child.err, POLLIN, 0};
        if (poll(&readable, 1, 50) <= 0)
            continue;
        char chunk[4096];
        ssize_t n = read(child.err, chunk, sizeof chunk);
        if (n <= 0)
            break;
        err.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(finish_process(child, false), 1);
    std::vector<std::string> expected = note_of_plain_platform();
    expected.push_back("standard output is closed: stopping");
    EXPECT_EQ(lines_of(err), expected);
}

TEST(watcher, same_lines_as_reference_program)
{
    std::vector<std::string> reference = command_from_env("VILLAGE_WATCH_REFERENCE", {});
    if (reference.empty())
        GTEST_SKIP() << "no VILLAGE_WATCH_REFERENCE to compare with";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{account, password, "-1"}, {account, "wrong"}, {}}) {
        watch_result mine = watch(watcher(), args);
        watch_result theirs = watch(reference, args);
        EXPECT_EQ(mine.status, theirs.status);
        std::vector<std::string> a = lines_of(mine.out), b = lines_of(theirs.out);
        ASSERT_EQ(a.size(), b.size()) << mine.out << theirs.out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // The time field aside, and the amounts, which grow with time.
            if (std::regex_match(a[i], report_line))
                EXPECT_TRUE(std::regex_match(b[i], report_line)) << b[i];
            else
                EXPECT_EQ(a[i], b[i]);
        }
    }
}

namespace {

// The watcher with these environment settings, which the watcher built for
// the stand-in world reads for its hosts and its time limit.
std::vector<std::string> watcher_with(const std::vector<std::string>& settings)
{
    std::vector<std::string> words = {"env"};
    words.insert(words.end(), settings.begin(), settings.end());
    std::vector<std::string> command = watcher();
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

std::string ok_answer(const std::string& head_line, const std::string& body)
{
    return response("HTTP/1.1 200 OK", head_line.empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{head_line},
                    body);
}

std::string at(int port) { return "127.0.0.1:" + std::to_string(port); }

} // namespace

TEST(watcher, each_failure_cause_on_standard_error)
{
    loopback_server closing({{close_step()}});
    loopback_server stalling({{stall_step()}});
    loopback_server no_cookie({{send_step(ok_answer("", "<p>Sign in</p>"))}});
    int refusing = unused_port();
    struct {
        const char* name;
        std::vector<std::string> settings;
        std::string err;
    } cases[] = {
        {"unknown host", {"VILLAGE_WATCH_PLATFORM_HOST=http://no-such-host.invalid"},
         "platform sign-in at no-such-host.invalid:80: cannot resolve the host name"},
        {"nothing listens", {"VILLAGE_WATCH_PLATFORM_HOST=" + plain(refusing)},
         "platform sign-in at " + at(refusing) + ": connection refused"},
        {"no answer",
         {"VILLAGE_WATCH_PLATFORM_HOST=" + plain(stalling.port),
          "VILLAGE_WATCH_NETWORK_TIMEOUT_SECONDS=1"},
         "platform sign-in at " + at(stalling.port) + ": no answer within 1 s"},
        {"closed at once", {"VILLAGE_WATCH_PLATFORM_HOST=" + plain(closing.port)},
         "platform sign-in at " + at(closing.port) +
             ": the connection closed before the response head"},
        {"no cookie", {"VILLAGE_WATCH_PLATFORM_HOST=" + plain(no_cookie.port)},
         "platform sign-in at " + at(no_cookie.port) +
             ": the response set no session cookie (wrong address or password?)"},
    };
    for (const auto& c : cases) {
        watch_result r = watch(watcher_with(c.settings), {account, password, "-1"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"Error: login failed."}) << c.name;
        std::string host = c.err.substr(20, c.err.find(": ") - 20);
        EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{plain_password(host), c.err})) << c.name;
    }

    // The stand-in world turns a wrong password away the same way.
    watch_result r = watch(watcher(), {account, "wrong", "-1"});
    std::string platform = std::string(getenv("VILLAGE_WATCH_PLATFORM_HOST")).substr(7);
    EXPECT_EQ(lines_of(r.err),
              (std::vector<std::string>{plain_password(platform),
                                        "platform sign-in at " + platform +
                                            ": the response set no session cookie (wrong address "
                                            "or password?)"}));
}

TEST(watcher, page_without_fields_on_standard_error)
{
    loopback_server proxy({{send_step(ok_answer("", "{\\\"p\\\":5,\\\"ts\\\":6,\\\"cd\\\":\\\"c7\\\",}"))}});
    std::string frame = "<iframe src=\"http://" + at(proxy.port) +
                        "/g?x#st=tok\" id=\"app_content_6598\">";
    loopback_server platform({{send_step(ok_answer("Set-Cookie: BF_SESSION=9_a; path=/", ""))},
                              {send_step(ok_answer("", frame))}});
    loopback_server world({{send_step(ok_answer("Set-Cookie: G=1; path=/", ""))},
                           {send_step(ok_answer("", "<p>Please sign in again</p>"))}});
    watch_result r = watch(watcher_with({"VILLAGE_WATCH_PLATFORM_HOST=" + plain(platform.port),
                                         "VILLAGE_WATCH_GAME_WORLD_HOST=" + plain(world.port)}),
                           {account, password, "-1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[3].substr(lines[3].find('\t')), "\t?\t?\t?\t?\t?\t");
    EXPECT_EQ(lines_of(r.err),
              (std::vector<std::string>{plain_password(at(platform.port)),
                                        "village page at " + at(world.port) +
                                            ": the page held none of the fields (has the game "
                                            "session ended?)"}));
}

TEST(watcher, password_from_a_file)
{
    scratch_folder folder;
    std::string path = folder.file("password", "\xEF\xBB\xBF" + std::string(password) + "\r\n");
    watch_result r = watch(watcher(), {"--password-file", path, account, "", "-1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[3], report_line)) << lines[3];

    // The word after the address is the interval: -1 polls once.
    r = watch(watcher(), {"--password-file", path, account, "-1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[2], "# interval =  -1");

    // Other users could read it: refused before any connection.
    if (getenv("VILLAGE_WATCH_CMD"))
        return;
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    r = watch(watcher(), {"--password-file", path, account, "", "-1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "password file " + path + ": other users than its owner can read it (chmod 600 " +
                         path + ")\n");
}

// ---- signing in again when the game session ends ----

namespace {

// A world of its own, started with options that end sessions; while it
// runs, the watchers the test starts go to it instead of the shared one.
struct own_world {
    explicit own_world(const std::vector<std::string>& options) : options(options)
    {
        saved_platform = std::getenv("VILLAGE_WATCH_PLATFORM_HOST");
        saved_world = std::getenv("VILLAGE_WATCH_GAME_WORLD_HOST");
        start(free_ports);
    }
    ~own_world()
    {
        stop();
        setenv("VILLAGE_WATCH_PLATFORM_HOST", saved_platform.c_str(), 1);
        setenv("VILLAGE_WATCH_GAME_WORLD_HOST", saved_world.c_str(), 1);
    }
    // Starts it again on the ports it had, as a server that was down for a
    // moment; what it knew about sessions is gone.
    void restart()
    {
        std::vector<std::string> ports;
        for (const char* name : {"platform", "proxy", "world"}) {
            std::string host = ready_value(ready, name);
            ports.insert(ports.end(), {std::string("--") + name, host.substr(host.rfind(':') + 1)});
        }
        start(ports);
    }
    void stop()
    {
        if (process.pid > 0) {
            EXPECT_EQ(finish_process(process, true), 0);
        }
    }

    std::vector<std::string> options;
    std::string saved_platform, saved_world, ready;
    child_process process;

private:
    void start(std::vector<std::string> args)
    {
        args.insert(args.end(), options.begin(), options.end());
        ready = start_world(process, args);
    }
};

// A watcher left running while the test looks at what it writes.
struct running_watcher {
    explicit running_watcher(const std::vector<std::string>& args,
                             const std::vector<std::string>& command = watcher())
    {
        std::vector<std::string> words = command;
        words.insert(words.end(), args.begin(), args.end());
        child = start_process(words);
        close(child.in);
        child.in = -1;
    }
    ~running_watcher() { finish_process(child, true); }

    // The first count lines, once they are all there (fewer after a minute).
    std::vector<std::string> first_lines(std::size_t count)
    {
        read_output(child, count, 60, out, err);
        std::vector<std::string> lines = lines_of(out.substr(0, out.rfind('\n') + 1));
        if (lines.size() > count)
            lines.resize(count);
        return lines;
    }

    child_process child;
    std::string out, err;
};

// One letter per line: V a report with values, Q a report of "?" alone,
// P a progress line of a sign-in, F a failed renewal, X anything else.
std::string kinds(const std::vector<std::string>& lines)
{
    const std::regex question_line("[0-9]+\t\\?\t\\?\t\\?\t\\?\t\\?\t");
    const std::regex interval_line("# interval =  [0-9]+");
    std::string letters;
    for (const std::string& line : lines) {
        if (std::regex_match(line, report_line))
            letters += 'V';
        else if (std::regex_match(line, question_line))
            letters += 'Q';
        else if (line == mixi_line || line == game_line || line == tls_mixi_line ||
                 line == tls_game_line || std::regex_match(line, interval_line))
            letters += 'P';
        else if (line.compare(0, 18, "# renewal failed: ") == 0)
            letters += 'F';
        else
            letters += 'X';
    }
    return letters;
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The report is a time series: its times never go backwards.
void expect_times_in_order(const std::vector<std::string>& lines)
{
    long long last = 0;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#')
            continue;
        long long time = std::stoll(line.substr(0, line.find('\t')));
        EXPECT_GE(time, last) << line;
        last = time;
    }
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace

TEST(renewal, without_the_option_an_ended_session_gives_question_marks_for_ever)
{
    own_world world({"--session-polls", "3"});
    running_watcher w({account, password, "0"});
    std::vector<std::string> lines = w.first_lines(16);
    EXPECT_EQ(kinds(lines), "PPPVVV" + repeated("Q", 10)) << joined(lines) << w.err;
}

TEST(renewal, values_come_back_after_each_renewal)
{
    own_world world({"--session-polls", "5"});
    running_watcher w({"--renew", "2", account, password, "0"});
    std::vector<std::string> lines = w.first_lines(38);
    EXPECT_EQ(kinds(lines), "PPP" + repeated("VVVVVQQPPP", 3) + "VVVVV") << joined(lines) << w.err;
    // The same progress lines as at the start, each time.
    for (std::size_t at : {0, 10, 20, 30}) {
        ASSERT_LT(at + 2, lines.size());
        EXPECT_EQ(lines[at], mixi_line);
        EXPECT_EQ(lines[at + 1], game_line);
        EXPECT_EQ(lines[at + 2], "# interval =  0");
    }
    expect_times_in_order(lines);
}

// The stand-in watcher's shortest pause is 1 s: the attempts come after
// 1, 2 and 4 s, and the fourth, 7 s on, finds the sign-in back.
TEST(renewal, a_failing_sign_in_is_tried_again_with_growing_pauses)
{
    struct {
        const char* name;
        std::vector<std::string> world;
        std::string attempt, error;
    } cases[] = {
        {"maintenance: the game sign-in sets no cookie",
         {"--maintenance-after", "3", "--maintenance-seconds", "5"}, "PF",
         "Error: sandbox.test login failed."},
        {"the platform refuses the sign-in",
         {"--session-polls", "3", "--platform-down-after", "3", "--platform-down-seconds", "5"}, "F",
         "Error: login failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        own_world world(c.world);
        running_watcher w({"--renew", "1", account, password, "0"});
        std::string expected = "PPPVVVQ" + repeated(c.attempt, 3) + "PPPVV";
        std::vector<std::string> lines = w.first_lines(expected.size());
        ASSERT_EQ(kinds(lines), expected) << joined(lines) << w.err;
        std::vector<std::string> failures;
        for (const std::string& line : lines)
            if (line[0] == '#' && line.find("failed") != std::string::npos)
                failures.push_back(line);
        EXPECT_EQ(failures, (std::vector<std::string>{
                                "# renewal failed: " + c.error + "; next try in 1 s",
                                "# renewal failed: " + c.error + "; next try in 2 s",
                                "# renewal failed: " + c.error + "; next try in 4 s"}));
        expect_times_in_order(lines);
    }
}

// Polls that got no answer at all say nothing about the game session: the
// watcher signs in again only once the world is back and shows it the
// sessions it forgot.
TEST(renewal, a_world_that_is_down_for_a_moment_does_not_trigger_a_renewal)
{
    own_world world({});
    running_watcher w({"--renew", "2", account, password, "1"});
    ASSERT_EQ(kinds(w.first_lines(5)), "PPPVV") << w.out << w.err;
    world.stop();
    std::vector<std::string> down = w.first_lines(8);
    world.restart();
    std::vector<std::string> lines = w.first_lines(down.size() + 6);
    EXPECT_EQ(kinds(lines), "PPPVV" + repeated("Q", static_cast<int>(down.size()) - 5) + "QQPPPV")
        << joined(lines) << w.err;
    expect_times_in_order(lines);
}

// With --renew a refused first sign-in does not end the run: it is tried
// again after the same growing pauses as a renewal (1 s at the shortest in
// the stand-in watcher), and each failure is a comment line.
TEST(renewal, a_refused_first_sign_in_is_tried_again_with_growing_pauses)
{
    own_world world({});
    running_watcher w({"--renew", "1", account, "wrong", "0"});
    std::vector<std::string> lines = w.first_lines(3);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "# sign-in failed: Error: login failed.; next try in 1 s",
                         "# sign-in failed: Error: login failed.; next try in 2 s",
                         "# sign-in failed: Error: login failed.; next try in 4 s"}))
        << w.err;
    EXPECT_EQ(waitpid(w.child.pid, nullptr, WNOHANG), 0);
}

// A world whose sign-in works but whose page never shows a field: each
// renewal waits a pause twice as long as the one before (1 s at the
// shortest in the stand-in watcher) instead of following at once.
TEST(renewal, a_world_without_fields_is_signed_in_to_after_growing_pauses)
{
    own_world world({"--no-fields"});
    running_watcher w({"--renew", "1", account, password, "0"});
    std::vector<std::string> lines = w.first_lines(15);
    ASSERT_EQ(kinds(lines), repeated("PPPQX", 3)) << joined(lines) << w.err;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[4 + 5 * i], "# sign-in brought no field; next try in " +
                                        std::to_string(1 << i) + " s");
    long long first = std::stoll(lines[3]), second = std::stoll(lines[8]),
              third = std::stoll(lines[13]);
    EXPECT_GE(second - first, 1);
    EXPECT_GE(third - second, 2);
}

// ---- the metrics file ----

namespace {

// The value after "NAME: " among --version's lines.
std::string version_value(const std::vector<std::string>& lines, const std::string& name)
{
    for (const std::string& line : lines)
        if (line.compare(0, name.size() + 2, name + ": ") == 0)
            return line.substr(name.size() + 2);
    return "";
}

// The metrics file of a run of one poll.
std::string metrics_of_one_poll(const scratch_folder& folder)
{
    const std::string path = folder.path + "/village.prom";
    watch_result r = watch(watcher(), {"--metrics", path, account, password, "-1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return file_text(path);
}

// A series as a rule test or the file writes it, NAME{a="x",...}, reduced
// to what the two must share: the name, the label names and the resource.
std::string series_shape(const std::string& series)
{
    std::string shape = series.substr(0, series.find('{'));
    static const std::regex label("([a-z_]+)=\"([^\"]*)\"");
    std::set<std::string> names;
    for (std::sregex_iterator i(series.begin(), series.end(), label), end; i != end; ++i)
        names.insert((*i)[1] == "resource" ? "resource=" + (*i)[2].str() : (*i)[1].str());
    for (const std::string& name : names)
        shape += " " + name;
    return shape;
}

} // namespace

// Sessions that end after a few pages, a renewal, then a maintenance
// during which every renewal fails: the file holds the counts and times of
// the report. It is read during one of the pauses between the failed
// renewals; a read that another sign-in may have overtaken (its progress
// line came before the read was done) waits for the next pause.
TEST(metrics, a_run_with_renewals_as_a_table)
{
    const int pages = 3;
    own_world world({"--session-polls", std::to_string(pages), "--maintenance-after",
                     std::to_string(2 * pages), "--maintenance-seconds", "600"});
    std::vector<std::string> version = lines_of(watch(watcher(), {"--version"}).out);
    ASSERT_GE(version.size(), 4u);
    scratch_folder folder;
    const std::string path = folder.path + "/village.prom";
    const long long started = std::time(nullptr);
    std::string text;
    std::vector<std::string> lines;
    int failed_renewals = 0;
    {
        running_watcher w({"--renew", "2", "--metrics", path, account, password, "0"});
        const std::string session = "PPP" + repeated("V", pages) + "QQ";
        for (int k = 1; k <= 6 && text.empty(); ++k) {
            std::size_t count = 2 * session.size() + 2 * k;
            lines = w.first_lines(count);
            ASSERT_EQ(kinds(lines), session + session + repeated("PF", k)) << w.err;
            text = file_text(path);
            pollfd more = {w.child.out, POLLIN, 0};
            if (poll(&more, 1, 0) != 0 || lines_of(w.out).size() > count)
                text.clear();
            failed_renewals = k;
        }
    }
    ASSERT_NE(text, "") << "every read was overtaken by the next sign-in";

    std::vector<std::vector<std::string>> reports;
    for (const std::string& line : lines) {
        if (line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');)
            fields.push_back(field);
        reports.push_back(fields);
    }
    ASSERT_EQ(reports.size(), 2u * pages + 4);
    const std::vector<std::string>& last_with_fields = reports[2 * pages + 1];
    const std::string w_label = "{watcher=\"village\"";
    std::map<std::string, std::string> samples = metric_samples(text);
    const std::string start_key = "village_watch_start_timestamp_seconds" + w_label + "}";
    long long start = std::stoll(samples[start_key]);
    EXPECT_LE(started, start);
    EXPECT_LE(start, std::stoll(reports[0][0]));
    EXPECT_EQ(samples,
              (std::map<std::string, std::string>{
                  {"village_watch_build_info" + w_label + ",version=\"" +
                       version[0].substr(version[0].find(' ') + 1) + "\",platform_host=\"" +
                       version_value(version, "platform host") + "\",game_interface_host=\"" +
                       version_value(version, "game interface host") + "\",game_world_host=\"" +
                       version_value(version, "game world host") + "\"}",
                   "1"},
                  {start_key, samples[start_key]},
                  {"village_watch_polls_total" + w_label + "}", std::to_string(2 * pages + 4)},
                  {"village_watch_failed_polls_total" + w_label + "}", "4"},
                  {"village_watch_sign_ins_total" + w_label + "}",
                   std::to_string(2 + failed_renewals)},
                  {"village_watch_failed_sign_ins_total" + w_label + "}",
                   std::to_string(failed_renewals)},
                  {"village_watch_last_poll_timestamp_seconds" + w_label + "}",
                   reports.back()[0]},
                  {"village_watch_last_fields_timestamp_seconds" + w_label + "}",
                   last_with_fields[0]},
                  {"village_watch_resource_amount" + w_label + ",resource=\"wood\"}",
                   last_with_fields[1]},
                  {"village_watch_resource_amount" + w_label + ",resource=\"stone\"}",
                   last_with_fields[2]},
                  {"village_watch_resource_amount" + w_label + ",resource=\"iron\"}",
                   last_with_fields[3]},
                  {"village_watch_resource_amount" + w_label + ",resource=\"rice\"}",
                   last_with_fields[4]},
                  {"village_watch_population" + w_label + "}", last_with_fields[5]},
              }))
        << text;
    EXPECT_EQ(version_value(version, "platform host").compare(0, 7, "http://"), 0);

    // Written beside itself and renamed: nothing is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"village.prom"});
}

// The example alerts are tested (alert_rules) on series that must be the
// ones the watcher writes: the same names, labels and resources.
TEST(metrics, the_alert_rules_and_their_tests_use_the_series_the_watcher_writes)
{
    scratch_folder folder;
    std::set<std::string> written, names;
    for (const auto& sample : metric_samples(metrics_of_one_poll(folder))) {
        written.insert(series_shape(sample.first));
        names.insert(sample.first.substr(0, sample.first.find('{')));
    }
    ASSERT_EQ(names.size(), 10u);

    std::string rule_tests = file_text(SOURCE_DIR "/tests/alerts_test.yml");
    static const std::regex series_line("series: '([^']*)'");
    int series = 0;
    for (std::sregex_iterator i(rule_tests.begin(), rule_tests.end(), series_line), end; i != end;
         ++i, ++series)
        EXPECT_EQ(written.count(series_shape((*i)[1])), 1u) << (*i)[1];
    EXPECT_GT(series, 0);

    std::string rules = file_text(SOURCE_DIR "/docs/village-watch-alerts.yml");
    static const std::regex metric_name("village_watch_[a-z_]+");
    int used = 0;
    for (std::sregex_iterator i(rules.begin(), rules.end(), metric_name), end; i != end;
         ++i, ++used)
        EXPECT_EQ(names.count((*i)[0]), 1u) << (*i)[0];
    EXPECT_GT(used, 0);
}

TEST(metrics, promtool_finds_nothing_to_say_about_the_file)
{
    std::string promtool;
    std::istringstream path_list(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path_list, folder, ':') && promtool.empty();)
        if (access((folder + "/promtool").c_str(), X_OK) == 0)
            promtool = folder + "/promtool";
    if (promtool.empty())
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";

    scratch_folder folder;
    std::string text = metrics_of_one_poll(folder);
    child_process check = start_process({promtool, "check", "metrics"});
    ASSERT_EQ(write(check.in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(check.in);
    check.in = -1;
    std::string out, err;
    read_output(check, 0, 60, out, err);
    EXPECT_EQ(finish_process(check, false), 0) << out << err;
    EXPECT_EQ(out + err, "");
}

// ---- over TLS ----

namespace {

// A report line of the stand-in world stands for the seconds its amounts
// were read at: each amount follows one clock from the village's start
// (wood 1200 + 3 t, stone 980 + 2 t, iron 1500 + 2 t, rice 2200 + 4 t).
// A run over TLS may take a second longer than a plain one; the clock
// shows that its amounts are the same page's. Other lines stay as they are.
std::vector<std::string> without_times(std::vector<std::string> lines)
{
    for (std::string& line : lines) {
        if (!std::regex_match(line, report_line))
            continue;
        long long amount[5];
        std::istringstream fields(line.substr(line.find('\t')));
        for (long long& a : amount)
            fields >> a;
        long long t = (amount[0] - 1200) / 3;
        bool one_clock = amount[0] == 1200 + 3 * t && amount[1] == 980 + 2 * t &&
                         amount[2] == 1500 + 2 * t && amount[3] == 2200 + 4 * t;
        line = one_clock ? "report on the village's clock" : line;
    }
    return lines;
}

std::string ca_file() { return test_certs() + "/ca.pem"; }

} // namespace

TEST(watcher_tls, same_report_as_the_plain_run_with_and_without_chunks)
{
    // Each world fresh, so that both give the amounts of a new village.
    auto report = [](const std::vector<std::string>& options, const std::vector<std::string>& args) {
        own_world world(options);
        std::vector<std::string> words = args;
        words.insert(words.end(), {account, password, "-1"});
        watch_result r = watch(watcher(), words);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_of(r.err), note_of_plain_platform());
        return without_times(lines_of(r.out));
    };
    const std::string certs = test_certs();
    // Chunks of 3 bytes put a chunk boundary inside every field of the page.
    for (const std::vector<std::string>& chunks :
         {std::vector<std::string>{}, {"--chunked", "3"}, {"--chunked", "1000"}}) {
        std::vector<std::string> options = {"--tls", certs + "/server.pem", certs + "/server.key"};
        options.insert(options.end(), chunks.begin(), chunks.end());
        std::vector<std::string> plain_report = report({}, {});
        std::vector<std::string> tls_report = report(options, {"--ca-file", ca_file()});
        ASSERT_EQ(tls_report.size(), 4u);
        EXPECT_EQ(tls_report[0], tls_mixi_line);
        EXPECT_EQ(tls_report[1], tls_game_line);
        EXPECT_EQ(as_plain(tls_report), plain_report);
        EXPECT_EQ(plain_report.size(), 4u);
    }
}

// A platform that deletes its session cookie and then sets the new one:
// over HTTPS only the new one goes back, as a browser's store sends it; a
// plain run keeps its joined pieces, the deleted one first, which the
// platform reads, and so finds no session.
TEST(watcher_tls, a_cookie_deleted_then_set_goes_back_as_set)
{
    const std::string certs = test_certs();
    struct {
        const char* name;
        std::vector<std::string> options, args;
        int status;
        std::vector<std::string> lines; // without the report line's times
        std::string last_cause;         // "" for none
    } cases[] = {
        {"over HTTPS",
         {"--tls", certs + "/server.pem", certs + "/server.key", "--delete-then-set"},
         {"--ca-file", ca_file()},
         0,
         {tls_mixi_line, tls_game_line, "# interval =  -1", "report on the village's clock"},
         ""},
        {"over plain HTTP",
         {"--delete-then-set"},
         {},
         1,
         {"# mixi ssid: BF_SESSION=***;BF_SESSION=***;BF_STAMP=***;", "Error: iframe."},
         ": the page held no game frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        own_world world(c.options);
        std::vector<std::string> words = c.args;
        words.insert(words.end(), {account, password, "-1"});
        watch_result r = watch(watcher(), words);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(without_times(lines_of(r.out)), c.lines);
        std::vector<std::string> err = note_of_plain_platform();
        if (!c.last_cause.empty())
            err.push_back("application page at " + ready_value(world.ready, "platform") +
                          c.last_cause);
        EXPECT_EQ(lines_of(r.err), err);
    }
}

TEST(watcher_tls, refusals_at_sign_in)
{
    const std::string page = ok_answer("Set-Cookie: BF_SESSION=9_a; path=/", "");
    tls_server untrusted(tls_script{{"untrusted", page}}), wrong_name(tls_script{{"wrong-name", page}}),
        expired(tls_script{{"expired", page}}), plain(tls_script{{"", page}}), tls_on_plain_host(tls_script{{"server", page}}),
        stalling(tls_script{{"", ""}});
    const int timeout_s = 3;
    auto secure = [](const tls_server& s) { return "https://" + at(s.port); };
    struct {
        const char* name;
        tls_server& server;
        std::string host;
        std::string err;
    } cases[] = {
        {"untrusted", untrusted, secure(untrusted), "certificate not trusted"},
        {"wrong name", wrong_name, secure(wrong_name), "certificate does not match 127.0.0.1"},
        {"expired", expired, secure(expired), "certificate expired"},
        {"plain server on an https host", plain, secure(plain), "TLS handshake failed"},
        {"TLS server on a plain host", tls_on_plain_host, "http://" + at(tls_on_plain_host.port),
         "the connection closed before the response head"},
        {"stall in the handshake", stalling, secure(stalling), "no answer within 3 s"},
    };
    for (const auto& c : cases) {
        std::string port = c.host.substr(c.host.rfind(':'));
        std::vector<std::string> err;
        if (c.host.compare(0, 7, "http://") == 0)
            err.push_back(plain_password("127.0.0.1" + port));
        err.push_back("platform sign-in at 127.0.0.1" + port + ": " + c.err);
        // The run ends at the sign-in; a plain world behind a platform over
        // TLS would be refused before it.
        std::string world = c.host.compare(0, 7, "http://") == 0 ? c.host : "https://127.0.0.1:1";
        auto start = std::chrono::steady_clock::now();
        watch_result r = watch(watcher_with({"VILLAGE_WATCH_PLATFORM_HOST=" + c.host,
                                             "VILLAGE_WATCH_GAME_WORLD_HOST=" + world,
                                             "VILLAGE_WATCH_NETWORK_TIMEOUT_SECONDS=" +
                                                 std::to_string(timeout_s)}),
                               {"--ca-file", ca_file(), account, password, "-1"});
        // The stall is told by its cause below; this guards against a hang,
        // with a margin of ten times the limit that no loaded machine uses up.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10 * timeout_s))
            << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"Error: login failed."}) << c.name;
        EXPECT_EQ(lines_of(r.err), err) << c.name;
        // No request, and so no password, reached a server not verified:
        // the handshake failed, or ended with nothing sent after it.
        for (const std::string& request : c.server.requests())
            EXPECT_EQ(request, "") << c.name;
    }
}

TEST(watcher_tls, refusals_when_polling)
{
    const std::string certs = test_certs();
    own_world platform({"--tls", certs + "/server.pem", certs + "/server.key"});
    const std::string cookie = ok_answer("Set-Cookie: G=1; path=/", "");
    // The game signs in over TLS, then the poll meets the refusal; a server
    // that resumed the session would show no certificate the second time.
    tls_server untrusted(tls_script{{"server", cookie}, {"untrusted", ""}}, false),
        wrong_name(tls_script{{"server", cookie}, {"wrong-name", ""}}, false),
        expired(tls_script{{"server", cookie}, {"expired", ""}}, false),
        plain(tls_script{{"server", cookie}, {"", cookie}}, false),
        tls_on_plain_host(tls_script{{"", cookie}, {"server", cookie}}, false),
        stalling(tls_script{{"server", cookie}, {"", ""}}, false);
    auto secure = [](const tls_server& s) { return "https://" + at(s.port); };
    // A plain world behind a platform over TLS would get the signed login in
    // the clear: that case signs in to the shared plain world's platform.
    const std::string plain_platform = platform.saved_platform;
    struct {
        const char* name;
        std::string host;
        std::string err;
    } cases[] = {
        {"untrusted", secure(untrusted), "certificate not trusted"},
        {"wrong name", secure(wrong_name), "certificate does not match 127.0.0.1"},
        {"expired", secure(expired), "certificate expired"},
        {"plain server on an https host", secure(plain), "TLS handshake failed"},
        {"TLS server on a plain host", "http://" + at(tls_on_plain_host.port),
         "the connection closed before the response head"},
        {"stall in the handshake", secure(stalling), "no answer within 3 s"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> settings = {"VILLAGE_WATCH_GAME_WORLD_HOST=" + c.host,
                                             "VILLAGE_WATCH_NETWORK_TIMEOUT_SECONDS=3"};
        std::vector<std::string> err;
        if (c.host.compare(0, 7, "http://") == 0) {
            settings.push_back("VILLAGE_WATCH_PLATFORM_HOST=" + plain_platform);
            err.push_back(plain_password(plain_platform.substr(7)));
        }
        watch_result r = watch(watcher_with(settings), {"--ca-file", ca_file(), account, password, "-1"});
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 4u) << c.name << r.out;
        // Over HTTPS the store's line, without the plain sign-in's semicolon.
        bool plain_world = c.host.compare(0, 7, "http://") == 0;
        EXPECT_EQ(lines[1], plain_world ? "# 3gokushi ssid: G=***;" : "# 3gokushi ssid: G=***")
            << c.name;
        EXPECT_EQ(lines[3].substr(lines[3].find('\t')), "\t?\t?\t?\t?\t?\t") << c.name;
        std::string port = c.host.substr(c.host.rfind(':'));
        err.push_back("village page at 127.0.0.1" + port + ": " + c.err);
        EXPECT_EQ(lines_of(r.err), err) << c.name;
    }
}

// The program everyone builds, with no -D, is pointed at a world over TLS
// when it is run, and reports as the world's own watcher does over plain
// HTTP. VILLAGE_WATCH_DEFAULTS_CMD names another such program (the Windows
// one under Wine).
TEST(watcher_tls, the_program_built_with_the_defaults_takes_its_hosts_when_run)
{
    std::vector<std::string> program =
        command_from_env("VILLAGE_WATCH_DEFAULTS_CMD", {DEFAULTS_WATCHER_PATH});
    // The world checks the interface host named in the signed request: the
    // build's, which --version tells.
    std::string interface;
    for (const std::string& line : lines_of(watch(program, {"--version"}).out))
        if (line.compare(0, 21, "game interface host: ") == 0)
            interface = line.substr(21);
    if (interface.compare(0, 7, "http://") == 0)
        interface = interface.substr(7);
    if (interface.empty() || interface.compare(0, 8, "https://") == 0)
        GTEST_SKIP() << "the interface host " << interface << " is not one the world can check";

    std::vector<std::string> plain_report;
    {
        own_world world({});
        watch_result r = watch(watcher(), {account, password, "-1"});
        EXPECT_EQ(r.status, 0) << r.err;
        plain_report = without_times(lines_of(r.out));
    }
    const std::string certs = test_certs();
    own_world world({"--tls", certs + "/server.pem", certs + "/server.key", "--interface", interface});
    watch_result r = watch(program, {"--platform", getenv("VILLAGE_WATCH_PLATFORM_HOST"), "--world",
                                     getenv("VILLAGE_WATCH_GAME_WORLD_HOST"), "--ca-file", ca_file(),
                                     account, password, "-1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(as_plain(without_times(lines_of(r.out))), plain_report);
    EXPECT_EQ(plain_report.size(), 4u);
}

namespace {

// A port of ::1 on which nothing listens, or 0 when the machine has no IPv6
// loopback.
int unused_ipv6_port()
{
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in6 address = {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin6_port);
    close(fd);
    return port;
}

} // namespace

TEST(watcher_ipv6, reaches_a_world_that_listens_on_ipv6_alone)
{
    int refusing = unused_ipv6_port();
    if (refusing == 0)
        GTEST_SKIP() << "no IPv6 loopback (::1) on this machine";
    own_world v6({"--listen", "::1"});
    const std::string platform = "http://" + ready_value(v6.ready, "platform");
    const std::string world = "http://" + ready_value(v6.ready, "world");
    ASSERT_EQ(platform.compare(0, 13, "http://[::1]:"), 0) << v6.ready;
    ASSERT_EQ(world.compare(0, 13, "http://[::1]:"), 0) << v6.ready;
    ASSERT_NE(ready_value(v6.ready, "proxy").find("[::1]:"), std::string::npos) << v6.ready;
    // The proxy comes to the watcher as the world names it in the game
    // frame's address, in brackets too.
    watch_result r = watch(watcher_with({"VILLAGE_WATCH_PLATFORM_HOST=" + platform,
                                         "VILLAGE_WATCH_GAME_WORLD_HOST=" + world}),
                           {account, password, "-1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out << r.err;
    EXPECT_EQ(lines[0], mixi_line);
    EXPECT_EQ(lines[1], game_line);
    EXPECT_EQ(lines[2], "# interval =  -1");
    EXPECT_TRUE(std::regex_match(lines[3], report_line)) << lines[3];
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{plain_password(platform.substr(7))});

    // Cause lines name the address in brackets, with its port.
    const std::string nobody = "[::1]:" + std::to_string(refusing);
    r = watch(watcher_with({"VILLAGE_WATCH_PLATFORM_HOST=http://" + nobody}),
              {account, password, "-1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err),
              (std::vector<std::string>{plain_password(nobody),
                                        "platform sign-in at " + nobody + ": connection refused"}));
}

// The CA file is read once, at the start of the run: a renewal after it
// went away still trusts its root, and every connection shares that trust.
TEST(watcher_tls, the_ca_file_is_read_once_per_run)
{
    const std::string certs = test_certs();
    own_world world({"--tls", certs + "/server.pem", certs + "/server.key", "--session-polls", "3"});
    scratch_folder folder;
    std::string copy = folder.file("ca.pem", file_text(ca_file()));
    running_watcher w({"--ca-file", copy, "--renew", "1", account, password, "1"});
    ASSERT_EQ(kinds(w.first_lines(3)), "PPP") << w.out << w.err;
    ASSERT_EQ(std::remove(copy.c_str()), 0);
    std::vector<std::string> lines = w.first_lines(11);
    EXPECT_EQ(kinds(lines), "PPPVVVQPPPV") << joined(lines) << w.err;
}

// A file the watcher cannot read without waiting or without end ends the
// run at once, with its line, before the password is asked for.
TEST(watcher, files_that_are_not_regular_end_the_run_at_once)
{
    scratch_folder folder;
    const std::string fifo = folder.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string oversized = folder.file("big.pem", std::string(4 * 1024 * 1024 + 1, '#'));
    struct {
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {{"--ca-file", fifo}, "the CA file " + fifo + " cannot be read: it is not a regular file"},
        {{"--ca-file", "/dev/zero"},
         "the CA file /dev/zero cannot be read: it is not a regular file"},
        {{"--ca-file", oversized},
         "the CA file " + oversized +
             " cannot be read: it is larger than 4 MiB, more than any bundle of roots"},
        {{"--password-file", fifo},
         "password file " + fifo + ": cannot be read: it is not a regular file"},
        {{"--password-file", "/dev/zero"},
         "password file /dev/zero: cannot be read: it is not a regular file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {account, "", "-1"});
        watch_result r = watch(watcher(), args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(lines_of(r.err), std::vector<std::string>{c.err});
    }
}

// ---- a relay on the path that holds no key ----

namespace {

// The world over TLS with pages of 40 KB: the relay, which reads no more
// than the record headers, knows a page by its records of 16 KB.
std::vector<std::string> world_over_tls(const std::vector<std::string>& more)
{
    const std::string certs = test_certs();
    std::vector<std::string> options = {"--tls", certs + "/server.pem", certs + "/server.key",
                                        "--page-bytes", "40000"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

int world_port(const own_world& world)
{
    std::string host = ready_value(world.ready, "world");
    return std::stoi(host.substr(host.rfind(':') + 1));
}

// The watcher with its world behind the relay.
std::vector<std::string> watcher_behind(const relay& path, const std::string& deadline_seconds)
{
    return watcher_with({"VILLAGE_WATCH_GAME_WORLD_HOST=https://" + at(path.port),
                         "VILLAGE_WATCH_NETWORK_TIMEOUT_SECONDS=" + deadline_seconds});
}

std::set<std::string> distinct(const std::vector<std::string>& lines)
{
    return std::set<std::string>(lines.begin(), lines.end());
}

} // namespace

// The relay passes the sign-in and the first poll, drips the next page for
// longer than the deadline and then holds it, and lets no later connection
// have a byte of the world's. Every poll ends at its deadline with its
// line, and a poll that got no answer says nothing about the session: no
// sign-in follows.
TEST(watcher_relay, a_dripped_then_dropped_world_gets_a_line_for_every_poll)
{
    own_world world(world_over_tls({}));
    relay path(world_port(world), relay_drips_then_drops, 2, 5000);
    running_watcher w({"--ca-file", ca_file(), "--renew", "1", account, password, "0"},
                      watcher_behind(path, "2"));
    std::vector<std::string> lines = w.first_lines(8);
    EXPECT_EQ(kinds(lines), "PPPVQQQQ") << joined(lines) << w.err;
    EXPECT_EQ(lines_of(w.err), std::vector<std::string>{"village page at " + at(path.port) +
                                                        ": no answer within 2 s"});
    relay_counts seen = path.counts();
    EXPECT_EQ(seen.dripped, 1);
    EXPECT_GE(seen.dropped, 3);
}

// Every second page is cut after its first record, the connection closed
// without a close notice. A cut page is a failed request, not a page
// without fields: it never leads to a sign-in. Where the world's sessions
// do end, the sign-ins stop at the run's budget for its first hour.
TEST(watcher_relay, pages_cut_every_second_poll_do_not_count_toward_renewal)
{
    const std::string cut = "the connection closed before the end of the response";
    struct {
        const char* name;
        std::vector<std::string> world;
        std::string kinds;
        std::set<std::string> causes;
        std::string last_line;
    } cases[] = {
        {"sessions that last",
         {},
         "PPP" + repeated("VQ", 8),
         {cut, "answering again after 1 poll"},
         ""},
        // Each session shows one page, loses the next to the relay and has
        // ended by the third.
        {"sessions of two pages",
         {"--session-polls", "2"},
         repeated("PPPVQQ", 10) + "X",
         {cut, "the page held none of the fields (has the game session ended?)",
          "answering again after 2 polls"},
         "# sign-in budget spent; next try in ([0-9]+) s, at "
         "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        own_world world(world_over_tls(c.world));
        relay path(world_port(world), relay_cuts_every_second);
        running_watcher w({"--ca-file", ca_file(), "--renew", "1", account, password, "0"},
                          watcher_behind(path, "10"));
        std::vector<std::string> lines = w.first_lines(c.kinds.size());
        ASSERT_EQ(kinds(lines), c.kinds) << joined(lines) << w.err;
        std::set<std::string> causes;
        for (const std::string& cause : c.causes)
            causes.insert("village page at " + at(path.port) + ": " + cause);
        EXPECT_EQ(distinct(lines_of(w.err)), causes);
        if (!c.last_line.empty()) {
            std::smatch wait;
            ASSERT_TRUE(std::regex_match(lines.back(), wait, std::regex(c.last_line)))
                << lines.back();
            // The wait runs to an hour after the first sign-in.
            EXPECT_LE(std::stoll(wait[1]), 3600);
            EXPECT_GT(std::stoll(wait[1]), 3000);
        }
    }
}

// ---- proxies ----

namespace {

// A forward proxy from the system's packages on a free loopback port, with
// its configuration and log in a folder of its own; stopped by its pid.
struct real_proxy {
    // program: "tinyproxy" or "squid"; config: its lines, "PORT" and
    // "FOLDER" replaced.
    real_proxy(const std::string& program, std::string config)
    {
        for (const char* place : {"/usr/bin/", "/usr/sbin/"})
            if (access((place + program).c_str(), X_OK) == 0)
                path = place + program;
        if (path.empty())
            return;
        // Squid writes its log as the user it switches to.
        chmod(folder.path.c_str(), 0777);
        port = unused_port();
        for (const char* name : {"PORT", "FOLDER"}) {
            std::string value = std::string(name) == "PORT" ? std::to_string(port) : folder.path;
            for (std::string::size_type at = config.find(name); at != std::string::npos;
                 at = config.find(name, at + value.size()))
                config.replace(at, std::string(name).size(), value);
        }
        std::string file = folder.file(program + ".conf", config);
        chmod(file.c_str(), 0644);
        process = program == "squid" ? start_process({path, "-N", "-f", file})
                                     : start_process({path, "-d", "-c", file});
        // Ready once it accepts a connection.
        for (int tries = 0; tries < 400 && !accepting(); ++tries)
            usleep(50000);
        if (!accepting())
            ADD_FAILURE() << program << " did not start: " << file_text(folder.path + "/log");
    }
    ~real_proxy()
    {
        if (process.pid > 0)
            finish_process(process, true);
    }

    bool accepting() const
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(port));
        bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(s);
        return connected;
    }
    std::string log() const { return file_text(folder.path + "/log"); }

    scratch_folder folder;
    std::string path;
    int port = 0;
    child_process process;
};

const char* const tinyproxy_config = "Port PORT\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                                     "Allow 127.0.0.1\nLogLevel Connect\nLogFile \"FOLDER/log\"\n";

// No cache, every request of the loopback allowed, the log in the folder.
const char* const squid_config = "http_port 127.0.0.1:PORT\npid_filename none\n"
                                 "cache_log /dev/null\naccess_log stdio:FOLDER/log\n"
                                 "cache deny all\npinger_enable off\nacl here src 127.0.0.1\n"
                                 "http_access allow here\nhttp_access deny all\n"
                                 "shutdown_lifetime 0 seconds\n";

std::string hosts_line(const std::string& proxy, const std::string& source, const std::string& platform,
                       const std::string& world)
{
    return "using the proxy http://" + proxy + " (from " + source + ") for the platform " +
           platform + " and the world " + world;
}

// The four lines of a run with one poll that found every field, over
// HTTPS or plain HTTP.
bool one_whole_poll(const std::string& out)
{
    std::vector<std::string> lines = as_plain(lines_of(out));
    return lines.size() == 4 && lines[0] == mixi_line && lines[1] == game_line &&
           lines[2] == "# interval =  -1" && std::regex_match(lines[3], report_line);
}

std::string host_of(const std::string& setting)
{
    return setting.substr(setting.find("://") + 3);
}

} // namespace

// The whole run over HTTPS through tinyproxy's CONNECT, with credentials
// that are percent-decoded for the proxy and never shown: the same report
// as straight to the world, and the proxy's log holds one CONNECT per
// request, to the world's own ports.
TEST(watcher_proxy, over_https_through_a_real_proxys_connect)
{
    real_proxy proxy("tinyproxy", std::string(tinyproxy_config) + "BasicAuth watcher pass\n");
    if (proxy.path.empty())
        GTEST_SKIP() << "tinyproxy is not installed (Debian package tinyproxy)";
    const std::string certs = test_certs();
    own_world world({"--tls", certs + "/server.pem", certs + "/server.key"});
    std::string platform = host_of(getenv("VILLAGE_WATCH_PLATFORM_HOST"));
    std::string game = host_of(getenv("VILLAGE_WATCH_GAME_WORLD_HOST"));
    watch_result r = watch(
        watcher_with({"https_proxy=http://watcher:p%61ss@" + at(proxy.port), "no_proxy=other.test"}),
        {"--ca-file", ca_file(), account, password, "-1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(one_whole_poll(r.out)) << r.out;
    EXPECT_EQ(lines_of(r.err),
              std::vector<std::string>{hosts_line(at(proxy.port), "https_proxy, with credentials",
                                                  platform, game)});
    std::string log = proxy.log();
    for (const std::string& host : {platform, game})
        EXPECT_NE(log.find("CONNECT " + host + " HTTP/1.1"), std::string::npos) << log;
}

// The proxy turns the CONNECT down: the cause line says it was the proxy,
// and with what status; standard output is the sign-in's error line.
TEST(watcher_proxy, a_refused_connect_names_the_proxy_and_its_answer)
{
    const std::string certs = test_certs();
    own_world world({"--tls", certs + "/server.pem", certs + "/server.key"});
    std::string platform = host_of(getenv("VILLAGE_WATCH_PLATFORM_HOST"));
    struct {
        const char* name;
        std::string config;
        std::string credentials;
        std::string cause;
    } cases[] = {
        {"only port 443", "ConnectPort 443\n", "", "refused to connect: answered 403 Access violation"},
        {"no credentials", "BasicAuth watcher pass\n", "",
         "wants credentials: answered 407 Proxy Authentication Required (give them as "
         "http://USER:PASSWORD@PROXY)"},
        {"wrong credentials", "BasicAuth watcher pass\n", "watcher:wrong@",
         "refused to connect: answered 401 Unauthorized"},
    };
    for (const auto& c : cases) {
        real_proxy proxy("tinyproxy", tinyproxy_config + c.config);
        if (proxy.path.empty())
            GTEST_SKIP() << "tinyproxy is not installed (Debian package tinyproxy)";
        watch_result r = watch(watcher_with({"HTTPS_PROXY=" + c.credentials + at(proxy.port)}),
                               {"--ca-file", ca_file(), account, password, "-1"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"Error: login failed."}) << c.name;
        std::string cause = c.cause;
        std::string::size_type at_proxy = cause.find("PROXY");
        if (at_proxy != std::string::npos)
            cause.replace(at_proxy, 5, at(proxy.port));
        std::vector<std::string> err = lines_of(r.err);
        ASSERT_EQ(err.size(), 2u) << c.name << r.err;
        EXPECT_EQ(err[1], "platform sign-in at " + platform + ": the proxy " + at(proxy.port) + " " +
                              cause)
            << c.name;
        EXPECT_EQ(r.err.find("wrong"), std::string::npos) << c.name;
    }
}

// Plain hosts go to the proxy in absolute form (squid: tinyproxy keeps only
// the last of the sign-in's two Set-Cookie lines); --proxy '' and
// --noproxy '*' go straight to the world past a proxy that is not there.
TEST(watcher_proxy, plain_http_in_absolute_form_and_the_ways_around_a_proxy)
{
    std::string platform = host_of(getenv("VILLAGE_WATCH_PLATFORM_HOST"));
    std::string game = host_of(getenv("VILLAGE_WATCH_GAME_WORLD_HOST"));
    {
        real_proxy proxy("squid", squid_config);
        if (proxy.path.empty())
            GTEST_SKIP() << "squid is not installed (Debian package squid)";
        watch_result r = watch(watcher_with({"http_proxy=http://" + at(proxy.port)}),
                               {account, password, "-1"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(one_whole_poll(r.out)) << r.out;
        EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{
                                       hosts_line(at(proxy.port), "http_proxy", platform, game),
                                       plain_password(platform)}));
        // Stopped, so that its log is complete.
        finish_process(proxy.process, true);
        std::string log = proxy.log();
        EXPECT_NE(log.find("POST http://" + platform + "/login.pl"), std::string::npos) << log;
        EXPECT_NE(log.find("GET http://" + game + "/village.php"), std::string::npos) << log;
    }
    const std::string nobody = at(unused_port());
    struct {
        std::vector<std::string> options;
        std::vector<std::string> err;
        int status;
    } cases[] = {
        {{}, {hosts_line(nobody, "http_proxy", platform, game), plain_password(platform),
              "platform sign-in at " + platform + ": the proxy " + nobody + " refused the connection"},
         1},
        {{"--proxy", ""}, {plain_password(platform)}, 0},
        {{"--noproxy", "*"}, {plain_password(platform)}, 0},
        {{"--noproxy=127.0.0.1"}, {plain_password(platform)}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {account, password, "-1"});
        watch_result r = watch(watcher_with({"http_proxy=" + nobody}), args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(one_whole_poll(r.out), c.status == 0) << r.out;
        EXPECT_EQ(lines_of(r.err), c.err);
    }
}

// A proxy this program cannot use ends the run before the password is
// asked for, the command line's with the usage line.
TEST(watcher_proxy, unsupported_proxies_end_the_run_at_once)
{
    struct {
        std::vector<std::string> settings, options;
        std::vector<std::string> err;
    } cases[] = {
        {{}, {"--proxy", "socks5://u:secret@127.0.0.1:1080"},
         {"USAGE", "--proxy: a socks5:// proxy is not supported, only an http:// one"}},
        {{"https_proxy=https://127.0.0.1:3128", "http_proxy=https://u:secret@127.0.0.1:3128"},
         {},
         {"http_proxy: an https:// proxy is not supported: give it as http://HOST:PORT (HTTPS "
          "hosts are still reached through its CONNECT, with TLS end to end)"}},
        {{"all_proxy=127.0.0.1:99999"}, {},
         {"all_proxy: the proxy's port is not a number from 1 to 65535"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {account, "", "-1"});
        watch_result r = watch(watcher_with(c.settings), args, "never read\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The usage line names the program as it was started.
        std::vector<std::string> err = lines_of(r.err);
        const std::string usage_end = " [options] mail [passwd] [interval]";
        if (!err.empty() && c.err[0] == "USAGE" && err[0].compare(0, 7, "usage: ") == 0 &&
            err[0].size() > usage_end.size() &&
            err[0].compare(err[0].size() - usage_end.size(), usage_end.size(), usage_end) == 0)
            err[0] = "USAGE";
        EXPECT_EQ(err, c.err);
    }
}
