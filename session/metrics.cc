/*
 * Keeps a record of polls, sign-ins and the last amounts seen, and after each event replaces the
 * whole metrics file with Prometheus text drawn from that record. metrics_output wraps one shared
 * copy of the record in two callbacks, so sign-in and poll news update the same counters. Each
 * update ends in write_file, which renders metrics_text through replace_file and tells a failure
 * in the cause log only when it differs from the one told before. metrics_text writes each
 * family's HELP and TYPE lines, then its samples, every sample labelled with the watcher name
 * taken from the file's name.
 */
#include "session/metrics.h"

#include <memory>

#include "console/replace_file.h"

namespace {

// A label value as the text format takes it: quotes and backslashes
// escaped; a byte that is not printable ASCII, which could break the line
// or not be UTF-8, becomes "_".
std::string label_value(const std::string& text)
{
    std::string value;
    // The backslash goes in before the byte it escapes: a"b followed by a newline becomes a\"b_,
    // the newline (below 0x20) turned into "_".
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            value += '\\';
        value += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_';
    }
    return value;
}

// The file's name without its folder and without ".prom".
std::string watcher_name(const std::string& path)
{
    // With no folder separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole path
    // is kept. For example, /var/lib/farm.prom gives farm; a name of just .prom is kept as it is,
    // since it must be longer than the suffix.
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    const std::string suffix = ".prom";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    return name;
}

void add_family(std::string& text, const char* name, const char* type, const char* help)
{
    text += std::string("# HELP ") + name + " " + help + "\n";
    text += std::string("# TYPE ") + name + " " + type + "\n";
}

// labels: the ones after watcher, each with its leading comma.
void add_sample(std::string& text, const watch_metrics& metrics, const char* name,
                const std::string& labels, const std::string& value)
{
    // For example, polls_total{watcher="farm"} 12, with any further labels put in after the
    // watcher one.
    text += std::string(name) + "{watcher=\"" + label_value(metrics.watcher) + "\"" + labels +
            "} " + value + "\n";
}

void write_file(watch_metrics& metrics, cause_log& causes)
{
    // No path: no file is written and no failure is told.
    if (metrics.path.empty())
        return;
    std::string failure;
    if (replace_file(metrics.path, metrics_text(metrics), failure)) {
        // A success forgets the failure told, so the same failure coming back later is told again.
        metrics.told_failure.clear();
        return;
    }
    if (failure != metrics.told_failure)
        write_cause(causes, "metrics file: " + failure + "; polling goes on");
    metrics.told_failure = failure;
}

} // namespace

watch_metrics metrics_for(const std::string& path, const settings& hosts,
                          std::int64_t start_time)
{
    // Counters start at 0 and both times at -1 from the struct's defaults, so a new file has no
    // time samples.
    watch_metrics metrics;
    metrics.path = path;
    metrics.watcher = watcher_name(path);
    metrics.version = hosts.version;
    metrics.platform_host = hosts.platform_host;
    metrics.game_interface_host = hosts.game_interface_host;
    metrics.game_world_host = hosts.game_world_host;
    metrics.start_time = start_time;
    return metrics;
}

void metrics_after_poll(watch_metrics& metrics, const village_reading& reading,
                        cause_log& causes)
{
    ++metrics.polls;
    metrics.last_poll_time = reading.time;
    // Any outcome other than poll_fields counts as a failed poll.
    if (reading.outcome == poll_fields)
        metrics.last_fields_time = reading.time;
    else
        ++metrics.failed_polls;
    // Amounts are plain digits on the game's pages; anything else the page
    // may show in their place is no number the format can carry.
    for (int i = 0; i < resource_count; ++i)
        if (plain_digits(reading.amounts[i]))
            metrics.amounts[i] = reading.amounts[i].text;
    write_file(metrics, causes);
}

void metrics_after_sign_in(watch_metrics& metrics, bool worked, cause_log& causes)
{
    ++metrics.sign_ins;
    // Every sign-in is counted; one that did not work is counted a second time, among the failed
    // ones.
    if (!worked)
        ++metrics.failed_sign_ins;
    write_file(metrics, causes);
}

std::string metrics_text(const watch_metrics& m)
{
    std::string text;
    add_family(text, "village_watch_build_info", "gauge",
               "The watcher's version and the hosts it was built for; always 1.");
    // The sample's value is always 1: its labels carry the version and the three hosts.
    add_sample(text, m, "village_watch_build_info",
               ",version=\"" + label_value(m.version) + "\",platform_host=\"" +
                   label_value(m.platform_host) + "\",game_interface_host=\"" +
                   label_value(m.game_interface_host) + "\",game_world_host=\"" +
                   label_value(m.game_world_host) + "\"",
               "1");
    add_family(text, "village_watch_start_timestamp_seconds", "gauge",
               "When the watch started, in Unix time.");
    add_sample(text, m, "village_watch_start_timestamp_seconds", "", std::to_string(m.start_time));

    struct {
        const char* name;
        const char* help;
        long long count;
    } counters[] = {
        {"village_watch_polls_total", "Polls of the village page.", m.polls},
        {"village_watch_failed_polls_total",
         "Polls whose report line showed none of the five fields.", m.failed_polls},
        {"village_watch_sign_ins_total",
         "Sign-ins tried (platform, signed request and game), failed or not.", m.sign_ins},
        {"village_watch_failed_sign_ins_total", "Sign-ins that failed at one of their stages.",
         m.failed_sign_ins},
    };
    // Each counter gets its own HELP and TYPE lines and one sample.
    for (const auto& c : counters) {
        add_family(text, c.name, "counter", c.help);
        add_sample(text, m, c.name, "", std::to_string(c.count));
    }

    // A time there has not been yet has no sample: an alert on it then
    // falls back on the start of the watch.
    struct {
        const char* name;
        const char* help;
        std::int64_t time;
    } times[] = {
        {"village_watch_last_poll_timestamp_seconds",
         "The time of the last poll's report line, in Unix time.", m.last_poll_time},
        {"village_watch_last_fields_timestamp_seconds",
         "The time of the last poll that showed a field, in Unix time.", m.last_fields_time},
    };
    for (const auto& t : times) {
        add_family(text, t.name, "gauge", t.help);
        // The family's header is written even when its time is still -1 and it has no sample.
        if (t.time >= 0)
            add_sample(text, m, t.name, "", std::to_string(t.time));
    }

    add_family(text, "village_watch_resource_amount", "gauge",
               "Each resource as the last poll that showed it found it.");
    // The slots before resource_population are the resources named in resource_names; the one at
    // resource_population goes into its own population family below.
    for (int i = 0; i < resource_population; ++i)
        if (!m.amounts[i].empty())
            add_sample(text, m, "village_watch_resource_amount",
                       std::string(",resource=\"") + resource_names[i] + "\"", m.amounts[i]);
    add_family(text, "village_watch_population", "gauge",
               "The village's population as the last poll that showed it found it.");
    if (!m.amounts[resource_population].empty())
        add_sample(text, m, "village_watch_population", "", m.amounts[resource_population]);
    return text;
}

watch_output metrics_output(const watch_metrics& metrics, cause_log& causes)
{
    // Both callbacks keep the one record.
    auto kept = std::make_shared<watch_metrics>(metrics);
    // The record is copied once into kept, so later updates never reach the caller's metrics.
    // causes is held by reference and must outlive the returned output.
    return {[kept, &causes](const sign_in_news& news) {
                metrics_after_sign_in(*kept, news.worked, causes);
            },
            [kept, &causes](const village_reading& reading) {
                metrics_after_poll(*kept, reading, causes);
            }};
}
