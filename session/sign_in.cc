#include "session/stages.h"

namespace {

// Each stage's progress lines follow those of the stages before it.
void take_report(stage_report& from, stage_report& into)
{
    into.progress.insert(into.progress.end(), from.progress.begin(), from.progress.end());
    into.notes.insert(into.notes.end(), from.notes.begin(), from.notes.end());
    into.error = std::move(from.error);
    into.cause = std::move(from.cause);
}

} // namespace

http_client client_for(const settings& hosts)
{
    http_client client;
    client.limits = {hosts.network_timeout_ms, hosts.body_limit_bytes, hosts.body_limit_bytes};
    client.tls = hosts.tls;
    client.proxies = hosts.proxies;
    return client;
}

game_result sign_in(const account& who, std::int32_t interval, const settings& hosts,
                    const resolver& names)
{
    // Nothing of an earlier request goes along: no host, cookie or
    // browser name of the poll reaches the platform. Only the lookups a
    // hanging resolver left running count, against the run's bound.
    http_client client = client_for(hosts);
    client.names = names;
    form_fields fields;
    fields["email"] = who.email;
    fields["next_url"] = "/home.pl";
    fields["password"] = who.password;
    game_result result;
    platform_result platform = platform_login(fields, client, hosts);
    take_report(platform.report, result.report);
    if (result.report.failed())
        return result;
    signed_result signed_answer =
        signed_request(platform.session_cookie, platform.member_id, fields, client, hosts);
    take_report(signed_answer.report, result.report);
    if (result.report.failed())
        return result;
    game_result game = game_login(signed_answer.login, interval, client, hosts);
    take_report(game.report, result.report);
    result.game_cookie = std::move(game.game_cookie);
    return result;
}
