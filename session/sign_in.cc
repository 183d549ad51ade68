#include "session/sign_in.h"

#include "session/game_login.h"
#include "session/platform_login.h"
#include "session/signed_request.h"

namespace {

// Each stage's progress lines follow those of the stages before it; false
// when the stage failed.
bool take_report(stage_report& from, sign_in_result& into)
{
    stage_report& report = into.report;
    report.progress.insert(report.progress.end(), from.progress.begin(), from.progress.end());
    report.notes.insert(report.notes.end(), from.notes.begin(), from.notes.end());
    report.error = std::move(from.error);
    report.cause = std::move(from.cause);
    return !report.failed();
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

sign_in_result sign_in(const account& who, const settings& hosts, const resolver& names)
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
    sign_in_result result;
    platform_result platform = platform_login(fields, client, hosts);
    if (!take_report(platform.report, result))
        return result;
    signed_result signed_answer =
        signed_request(platform.session_cookie, platform.member_id, fields, client, hosts);
    if (!take_report(signed_answer.report, result))
        return result;
    game_result game = game_login(signed_answer.login, client, hosts);
    take_report(game.report, result);
    result.game_cookie = std::move(game.game_cookie);
    return result;
}
