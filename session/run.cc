#include "session/run.h"

#include "cli/help.h"
#include "cli/interval_note.h"
#include "cli/options.h"
#include "cli/password_file.h"
#include "console/prompt.h"
#include "session/watch.h"
#include "text/text.h"

int run(int argc, const char* const* argv, const settings& hosts, std::istream& in,
        std::ostream& out, std::ostream& err)
{
    std::int32_t interval = 30;
    std::string program = argc > 0 && argv[0] ? argv[0] : "";

    run_options options;
    std::string reason;
    int first = parse_options(argc, argv, options, reason);
    if (first < 0) {
        err << usage_with_options(program) << reason << std::endl;
        return 1;
    }
    if (options.help) {
        print_help(program, out);
        return 0;
    }
    if (options.version) {
        print_version(hosts, out);
        out << "TLS library: " << tls_library_name() << std::endl;
        return 0;
    }
    // The positional arguments, mail [passwd] [interval], from args[1] on:
    // without options args is argv itself.
    const char* const* args = argv + first - 1;
    int count = argc - first + 1;
    if (count < 2) {
        if (first > 1)
            err << usage_with_options(program) << "the e-mail address is missing" << std::endl;
        else
            err << "usage: " << program << " mail [passwd] [interval]" << std::endl;
        return 1;
    }
    std::string ignored;
    if (!check_positionals(argc, argv, first, reason, ignored)) {
        err << usage_with_options(program) << reason << std::endl;
        return 1;
    }
    if (!ignored.empty())
        err << "ignored after the interval: " << ignored << std::endl;
    // The CA file is read once, and one that cannot serve is told before
    // the password is asked; every connection of the run shares its roots.
    settings used = hosts;
    std::string error;
    used.tls = new_tls_context(options.ca_file, error);
    if (!used.tls) {
        err << error << std::endl;
        return 1;
    }
    account who;
    if (count > 2)
        who.password = args[2];
    if (count > 3) {
        interval = to_int32(args[3]);
        std::string note = interval_note(args[3], interval);
        if (!note.empty())
            err << note << std::endl;
    }
    who.email = args[1];
    if (!options.password_file.empty()) {
        if (!who.password.empty())
            reason = "a password argument and --password-file: give one of them";
        if (!reason.empty() || !read_password_file(options.password_file, who.password, reason)) {
            err << reason << std::endl;
            return 1;
        }
    }
    if (who.password.empty() && !read_password(in, out, who.password))
        return 1;

    watch_plan plan;
    plan.interval = interval;
    plan.renew_after = options.renew_after;
    cause_log causes;
    causes.err = &err;
    return watch(who, plan, used, out, causes);
}
