// The metrics file: its text, the label that tells two files apart, and
// how it is replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "console/replace_file.h"
#include "session/metrics.h"
#include "tests/support/metric_samples.h"
#include "tests/support/password_files.h"

namespace fs = std::filesystem;

namespace {

settings a_build()
{
    settings hosts;
    hosts.version = "9.8.7";
    hosts.platform_host = "https://mixi.test";
    hosts.game_interface_host = "iface.test";
    hosts.game_world_host = "http://127.0.0.1:8080";
    return hosts;
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A poll's reading at the time, its amounts as a report line shows them:
// "?" for one the page did not show.
village_reading reading(std::int64_t time, const std::vector<std::string>& fields)
{
    village_reading read;
    read.time = time;
    read.outcome = poll_no_fields;
    for (int i = 0; i < resource_count; ++i) {
        if (fields.at(i) == "?")
            continue;
        read.amounts[i] = {true, fields[i]};
        read.outcome = poll_fields;
    }
    return read;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// A stone amount the format cannot carry and an iron the page did not show
// leave the values of the poll before.
TEST(metrics_text, after_sign_ins_and_polls)
{
    scratch_folder folder;
    watch_metrics m = metrics_for(folder.path + "/alice.prom", a_build(), 1700000000);
    cause_log causes;
    metrics_after_sign_in(m, false, causes);
    metrics_after_sign_in(m, true, causes);
    metrics_after_poll(m, reading(1700000005, {"1200", "980", "1500", "2200", "340"}), causes);
    metrics_after_poll(m, reading(1700000035, {"?", "?", "?", "?", "?"}), causes);
    metrics_after_poll(m, reading(1700000065, {"1210", "1,000", "?", "2210", "341"}), causes);
    metrics_after_poll(m, reading(1700000095, {"?", "?", "?", "?", "?"}), causes);
    const std::string expected =
        R"(# HELP village_watch_build_info The watcher's version and the hosts it was built for; always 1.
# TYPE village_watch_build_info gauge
village_watch_build_info{watcher="alice",version="9.8.7",platform_host="https://mixi.test",game_interface_host="iface.test",game_world_host="http://127.0.0.1:8080"} 1
# HELP village_watch_start_timestamp_seconds When the watch started, in Unix time.
# TYPE village_watch_start_timestamp_seconds gauge
village_watch_start_timestamp_seconds{watcher="alice"} 1700000000
# HELP village_watch_polls_total Polls of the village page.
# TYPE village_watch_polls_total counter
village_watch_polls_total{watcher="alice"} 4
# HELP village_watch_failed_polls_total Polls whose report line showed none of the five fields.
# TYPE village_watch_failed_polls_total counter
village_watch_failed_polls_total{watcher="alice"} 2
# HELP village_watch_sign_ins_total Sign-ins tried (platform, signed request and game), failed or not.
# TYPE village_watch_sign_ins_total counter
village_watch_sign_ins_total{watcher="alice"} 2
# HELP village_watch_failed_sign_ins_total Sign-ins that failed at one of their stages.
# TYPE village_watch_failed_sign_ins_total counter
village_watch_failed_sign_ins_total{watcher="alice"} 1
# HELP village_watch_last_poll_timestamp_seconds The time of the last poll's report line, in Unix time.
# TYPE village_watch_last_poll_timestamp_seconds gauge
village_watch_last_poll_timestamp_seconds{watcher="alice"} 1700000095
# HELP village_watch_last_fields_timestamp_seconds The time of the last poll that showed a field, in Unix time.
# TYPE village_watch_last_fields_timestamp_seconds gauge
village_watch_last_fields_timestamp_seconds{watcher="alice"} 1700000065
# HELP village_watch_resource_amount Each resource as the last poll that showed it found it.
# TYPE village_watch_resource_amount gauge
village_watch_resource_amount{watcher="alice",resource="wood"} 1210
village_watch_resource_amount{watcher="alice",resource="stone"} 980
village_watch_resource_amount{watcher="alice",resource="iron"} 1500
village_watch_resource_amount{watcher="alice",resource="rice"} 2210
# HELP village_watch_population The village's population as the last poll that showed it found it.
# TYPE village_watch_population gauge
village_watch_population{watcher="alice"} 341
)";
    EXPECT_EQ(metrics_text(m), expected);
    EXPECT_EQ(file_text(folder.path + "/alice.prom"), expected);
}

// Before a poll has seen it, a time or an amount has no sample: a zero
// would read as a time of 1970 or an empty store.
TEST(metrics_text, before_any_poll_only_the_build_the_start_and_the_counts)
{
    watch_metrics m = metrics_for("", a_build(), 1700000000);
    cause_log causes;
    metrics_after_sign_in(m, false, causes);
    std::map<std::string, std::string> samples = metric_samples(metrics_text(m));
    std::vector<std::string> names;
    for (const auto& sample : samples)
        names.push_back(sample.first.substr(0, sample.first.find('{')));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "village_watch_build_info", "village_watch_failed_polls_total",
                         "village_watch_failed_sign_ins_total", "village_watch_polls_total",
                         "village_watch_sign_ins_total", "village_watch_start_timestamp_seconds"}));
    EXPECT_EQ(samples["village_watch_failed_sign_ins_total{watcher=\"\"}"], "1");
}

// The label is the file's name, so that a collector reading one folder
// keeps two watchers apart; whatever the name holds, the line stays one
// line of the format.
TEST(metrics_text, watcher_label_is_the_file_name_without_prom)
{
    struct {
        std::string path, label;
    } cases[] = {
        {"/var/lib/prometheus/node-exporter/village.prom", "village"},
        {"C:\\village-watch\\alice.prom", "alice"},
        {"bob", "bob"},
        {"metrics/bob.txt", "bob.txt"},
        {"x/a.prom.prom", "a.prom"},
        {"x/.prom", ".prom"},
        {"x/we\"ird\nname\xC3\xA9.prom", "we\\\"ird_name__"},
    };
    for (const auto& c : cases) {
        std::string text = metrics_text(metrics_for(c.path, a_build(), 0));
        EXPECT_NE(text.find("\nvillage_watch_polls_total{watcher=\"" + c.label + "\"} 0\n"),
                  std::string::npos)
            << c.path << "\n"
            << text;
    }
}

// The old file stays as it was when the new one cannot take its place,
// and nothing is left beside it.
TEST(replace_file, replaces_the_whole_file_or_leaves_the_old_one)
{
    struct {
        const char* name;
        bool old_file, folder_at_temporary, folder_at_target, works;
        std::string cause_start;
        std::vector<std::string> left;
    } cases[] = {
        {"new file", false, false, false, true, "", {"m.prom"}},
        // rename() of Windows refuses a target that exists.
        {"over an old file", true, false, false, true, "", {"m.prom"}},
        // The name earlier versions wrote to first: what stands there is
        // left alone.
        {"old temporary name taken by a folder", true, true, false, true, "",
         {"m.prom", "m.prom.tmp"}},
        {"target is a folder", false, false, true, false, "cannot rename ", {"m.prom"}},
    };
    for (const auto& c : cases) {
        scratch_folder folder;
        const std::string path = folder.path + "/m.prom";
        if (c.old_file)
            folder.file("m.prom", "old\n");
        if (c.folder_at_temporary)
            fs::create_directory(path + ".tmp");
        if (c.folder_at_target)
            fs::create_directory(path);
        std::string cause;
        EXPECT_EQ(replace_file(path, "new\n", cause), c.works) << c.name;
        EXPECT_EQ(cause.substr(0, c.cause_start.size()), c.cause_start) << c.name << ": " << cause;
        if (c.works || c.old_file) {
            EXPECT_EQ(file_text(path), c.works ? "new\n" : "old\n") << c.name;
        }
        EXPECT_EQ(names_in(folder.path), c.left) << c.name;
    }
}

// A folder that is not there: told once, not at every poll; once the file
// is written again, the same failure is told again when it comes back.
TEST(metrics_file, a_failure_to_write_is_told_once_per_cause)
{
    scratch_folder folder;
    const std::string missing = folder.path + "/missing";
    const std::string path = missing + "/village.prom";
    watch_metrics m = metrics_for(path, a_build(), 0);
    std::ostringstream err;
    cause_log causes;
    causes.err = &err;
    const std::string told = "metrics file: cannot create a new file beside " + path + ": ";
    auto poll = [&](std::int64_t time) {
        metrics_after_poll(m, reading(time, {"1", "2", "3", "4", "5"}), causes);
    };

    poll(1);
    poll(2);
    metrics_after_sign_in(m, true, causes);
    std::vector<std::string> lines = lines_of(err.str());
    ASSERT_EQ(lines.size(), 1u) << err.str();
    EXPECT_EQ(lines[0].substr(0, told.size()), told);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 17), "; polling goes on") << lines[0];

    fs::create_directory(missing);
    poll(3);
    EXPECT_EQ(lines_of(err.str()).size(), 1u) << err.str();
    EXPECT_EQ(metric_samples(file_text(path))["village_watch_polls_total{watcher=\"village\"}"],
              "3");

    fs::remove_all(missing);
    poll(4);
    poll(5);
    lines = lines_of(err.str());
    ASSERT_EQ(lines.size(), 2u) << err.str();
    EXPECT_EQ(lines[1], lines[0]);
}
