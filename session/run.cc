#include "session/run.h"

#include "cli/help.h"
#include "cli/command_line.h"
#include "cli/password_file.h"
#include "console/prompt.h"
#include "http/url.h"
#include "session/report_page.h"
#include "session/service_url.h"
#include "session/watch.h"

#include <utility>
#include <vector>

namespace {

// The run's hosts: the build's, or those of --platform and --world. False,
// with the reason, for a host in none of the settings' forms.
bool take_hosts(const run_options& options, settings& used, std::string& reason)
{
    const struct {
        const char* option;
        const std::string& value;
        std::string& host;
    } given[] = {{"--platform", options.platform_host, used.platform_host},
                 {"--world", options.world_host, used.game_world_host}};
    for (const auto& g : given) {
        if (g.value.empty())
            continue;
        if (!host_setting(g.value)) {
            reason = std::string(g.option) + " takes a host, HOST or HOST:PORT, with https:// or " +
                     "http:// before it if need be, and nothing after it";
            return false;
        }
        g.host = g.value;
    }
    return true;
}

// A world in plain HTTP behind a platform in HTTPS would get the signed
// login, which the platform gave over HTTPS, in the clear: refused.
std::string step_down_refusal(const settings& used)
{
    if (plain_http(used.platform_host) || !plain_http(used.game_world_host))
        return "";
    return "the world " + used.game_world_host + " is plain HTTP while the platform is reached " +
           "over HTTPS: the signed login would cross in the clear (write the world without " +
           "http://, or the platform with it)";
}

// The proxies of the run, from the options and the environment, checked
// for the hosts the run connects to. False, with the reason, when one of
// them names a proxy that cannot be used. note gets one line per proxy in
// use, naming it (never its credentials) and the hosts it serves.
bool take_proxies(const run_options& options, settings& used, std::string& reason,
                  std::vector<std::string>& note)
{
    used.proxies = read_proxy_rules(options.proxy_given, options.proxy, options.noproxy_given,
                                    options.noproxy, used.environment);
    const struct {
        const char* name;
        const std::string& host;
    } hosts[] = {{"the platform", used.platform_host}, {"the world", used.game_world_host}};
    std::vector<std::pair<std::string, std::string>> served;
    for (const auto& h : hosts) {
        proxy_route route = route_for(used.proxies, split_url(service_url(h.host, "/")));
        if (!route.error.empty()) {
            reason = route.error;
            return false;
        }
        if (route.direct)
            continue;
        std::string proxy = proxy_name(route.server) + " (from " + route.source +
                            (route.server.credentials ? ", with credentials" : "") + ")";
        std::string host = std::string(h.name) + " " + service_host(h.host);
        if (!served.empty() && served.back().first == proxy)
            served.back().second += " and " + host;
        else
            served.push_back({proxy, host});
    }
    for (const auto& s : served)
        note.push_back("using the proxy " + s.first + " for " + s.second);
    return true;
}

// --from-report: the page of a report, instead of a watch. The page's name
// goes to standard output, as the plotting script names its picture.
int page_of_report(const run_options& options, const settings& used, std::ostream& out,
                   std::ostream& err)
{
    report_page made = write_report_page(options.report_file, options.page_file,
                                         used.game_world_host);
    for (const std::string& note : made.notes)
        err << note << std::endl;
    if (!made.error.empty()) {
        err << made.error << std::endl;
        return 1;
    }
    out << made.path << std::endl;
    return 0;
}

} // namespace

int run(int argc, const char* const* argv, const settings& hosts, std::istream& in,
        std::ostream& out, std::ostream& err)
{
    std::string program = argc > 0 && argv[0] ? argv[0] : "";
    if (argc < 2) {
        err << "usage: " << program << " mail [passwd] [interval]" << std::endl;
        return 1;
    }
    command_line line;
    std::string reason;
    if (!read_command_line(argc, argv, line, reason)) {
        err << usage_with_options(program) << reason << std::endl;
        return 1;
    }
    const run_options& options = line.options;
    if (options.help) {
        print_help(program, out);
        return 0;
    }
    if (options.version) {
        print_version(hosts, out);
        out << "TLS library: " << tls_library_name() << std::endl;
        return 0;
    }
    if (!line.ignored.empty())
        err << "ignored after the interval: " << line.ignored << std::endl;
    settings used = hosts;
    if (!take_hosts(options, used, reason)) {
        err << usage_with_options(program) << reason << std::endl;
        return 1;
    }
    if (!options.report_file.empty())
        return page_of_report(options, used, out, err);
    std::vector<std::string> proxy_note;
    if (!take_proxies(options, used, reason, proxy_note)) {
        if (options.proxy_given)
            err << usage_with_options(program);
        err << reason << std::endl;
        return 1;
    }
    reason = step_down_refusal(used);
    if (!reason.empty()) {
        err << reason << std::endl;
        return 1;
    }
    // The CA file is read once, and one that cannot serve is told before
    // the password is asked; every connection of the run shares its roots.
    std::string error;
    used.tls = new_tls_context(options.ca_file, error);
    if (!used.tls) {
        err << error << std::endl;
        return 1;
    }
    for (const std::string& note : proxy_note)
        err << note << std::endl;
    account who;
    who.email = line.email;
    who.password = line.password;
    if (!options.password_file.empty() &&
        !read_password_file(options.password_file, who.password, reason)) {
        err << reason << std::endl;
        return 1;
    }
    if (who.password.empty()) {
        password_input typed = read_password(in, out, who.password);
        if (typed == password_no_line)
            err << "no password: standard input ended before a line was typed" << std::endl;
        if (typed != password_typed)
            return 1;
    }
    if (plain_http(used.platform_host))
        err << "the password goes over plain HTTP to " << service_host(used.platform_host)
            << ", as http:// was written for the platform" << std::endl;

    watch_plan plan;
    plan.interval = line.interval;
    plan.renew_after = options.renew_after;
    plan.metrics_file = options.metrics_file;
    plan.page_file = options.page_file;
    cause_log causes;
    causes.err = &err;
    return watch(who, plan, used, out, causes);
}
