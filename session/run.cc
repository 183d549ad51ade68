#include "session/run.h"

#include "http/http_client.h"
#include "session/diagnostics.h"
#include "cli/help.h"
#include "cli/options.h"
#include "console/prompt.h"
#include "session/renewal.h"
#include "session/stages.h"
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
    // A CA file that cannot serve is told before the password is asked.
    http_client client;
    std::string error;
    if (!options.ca_file.empty() && !use_ca_file(client, options.ca_file, error)) {
        err << error << std::endl;
        return 1;
    }
    account who;
    if (count > 2)
        who.password = args[2];
    if (count > 3)
        interval = to_int32(args[3]);
    who.email = args[1];
    if (who.password.empty() && !read_password(in, out, who.password))
        return 1;

    cause_lines_to causes(err);
    std::string game_cookie;
    if (!sign_in(who, interval, client, hosts, out, game_cookie))
        return 1;
    if (options.renew_after > 0)
        return poll_and_renew(who, options.renew_after, client, game_cookie, interval, hosts,
                              out);
    return poll_village(client, game_cookie, interval, hosts, out);
}
