#include "session/run.h"

#include "http/http_client.h"
#include "session/prompt.h"
#include "session/stages.h"
#include "text/text.h"

std::string mask_cookie(const std::string& cookie)
{
    std::string out;
    std::string::size_type i = 0;
    while (i < cookie.size()) {
        out += cookie[i];
        if (cookie[i++] != '=')
            continue;
        out += "***";
        std::string::size_type end = cookie.find(';', i);
        i = end == std::string::npos ? cookie.size() : end;
    }
    return out;
}

int run(int argc, const char* const* argv, const settings& hosts, std::istream& in,
        std::ostream& out, std::ostream& err)
{
    form_fields fields;
    std::int32_t interval = 30;

    if (argc < 2) {
        err << "usage: " << (argv[0] ? argv[0] : "") << " mail [passwd] [interval]" << std::endl;
        return 1;
    }
    if (argc > 2)
        fields["password"] = argv[2];
    if (argc > 3)
        interval = to_int32(argv[3]);
    fields["email"] = argv[1];
    fields["next_url"] = "/home.pl";
    if (fields["password"].empty())
        fields["password"] = read_password(in, out);

    http_client client;
    std::string session_cookie, member_id, game_cookie;
    signed_login login;
    if (!platform_login(fields, client, hosts, out, session_cookie, member_id))
        return 1;
    if (!signed_request(session_cookie, member_id, fields, client, hosts, out, login))
        return 1;
    if (!game_login(login, interval, client, hosts, out, game_cookie))
        return 1;
    poll_village(client, game_cookie, interval, hosts, out);
    return 0;
}
