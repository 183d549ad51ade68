#include "session/stages.h"

bool sign_in(const account& who, std::int32_t interval, http_client& client,
             const settings& hosts, std::ostream& out, std::string& game_cookie)
{
    form_fields fields;
    fields["email"] = who.email;
    fields["next_url"] = "/home.pl";
    fields["password"] = who.password;
    std::string session_cookie, member_id;
    signed_login login;
    return platform_login(fields, client, hosts, out, session_cookie, member_id) &&
           signed_request(session_cookie, member_id, fields, client, hosts, out, login) &&
           game_login(login, interval, client, hosts, out, game_cookie);
}
