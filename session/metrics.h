// What the watch has seen, kept in a metrics file in Prometheus's text
// format: the monitoring that players run already (node_exporter's textfile
// collector, Prometheus and its alerts) then tells them when the watch
// stops finding the village or a store runs full.
#pragma once

#include <cstdint>
#include <string>

#include "cli/settings.h"
#include "session/diagnostics.h"
#include "session/reading.h"
#include "session/watch_output.h"

struct watch_metrics {
    // The file; empty: the watch keeps no metrics file.
    std::string path;
    // Every sample carries watcher="NAME", NAME being the file's name
    // without ".prom": a collector that reads one folder tells two watchers
    // apart by it, and the e-mail address stays out of the file.
    std::string watcher;
    std::string version, platform_host, game_interface_host, game_world_host;
    std::int64_t start_time = 0;
    long long polls = 0, failed_polls = 0, sign_ins = 0, failed_sign_ins = 0;
    // The time of the last poll and of the last one that showed a field;
    // -1 until there was one.
    std::int64_t last_poll_time = -1, last_fields_time = -1;
    // Each amount as the last poll that showed it in plain digits found it;
    // empty until one did.
    std::string amounts[resource_count];
    // The failure to write the file told last: a disk that stays full is
    // told once, not at every poll.
    std::string told_failure;
};

// The metrics of a watch that starts now, for the file at path (empty:
// none) and the build of hosts.
watch_metrics metrics_for(const std::string& path, const settings& hosts,
                          std::int64_t start_time);

// After each poll: counts it, keeps its amounts and writes the file.
void metrics_after_poll(watch_metrics& metrics, const village_reading& reading,
                        cause_log& causes);

// After each sign-in, whether it worked or failed at one of its stages.
void metrics_after_sign_in(watch_metrics& metrics, bool worked, cause_log& causes);

// The text of the file.
std::string metrics_text(const watch_metrics& metrics);

// The watch's output that keeps these metrics and writes their file; a
// failure to write it is told through causes.
watch_output metrics_output(const watch_metrics& metrics, cause_log& causes);
