#include "session/signed_request.h"

#include <utility>

#include "http/host_name.h"
#include "http/percent.h"
#include "http/url.h"
#include "session/diagnostics.h"
#include "session/memory_failure.h"
#include "session/page_formats.h"
#include "session/service_url.h"
#include "session/stage_texts.h"
#include "text/text.h"

namespace {

// A real frame address is a few hundred bytes. One much longer would make
// the request to the proxy, with the token escaped in it, up to three times
// as long again: servers turn request lines away long before that, and
// memory is better spent otherwise.
const std::size_t longest_frame_address = 64 * 1024;

// The proxy's host and the security token from the frame of the
// application page in the client; false with the error in the report. The
// page goes as soon as the frame address is out of it: a token may be as
// large as the page.
bool frame_address(http_client& client, const std::string& page_url, stage_report& report,
                   std::string& proxy_host, std::string& proxy_scheme, std::string& security_token)
{
    pattern_match frame = find_frame(client.body);
    if (!frame.found) {
        report.cause =
            step_cause(stage_application_page, page_url, client, "the page held no game frame");
        report.error = texts_of(stage_application_page).error_line;
        return false;
    }
    bool too_long = frame.spans[1].second - frame.spans[1].first > longest_frame_address;
    std::string frame_url = too_long ? std::string() : group(frame, client.body, 1);
    reset(client);

    pattern_match address = find_address(frame_url);
    if (address.found) {
        proxy_host = group(address, frame_url, 1);
        proxy_scheme = frame_url.compare(address.spans[0].first, 8, "https://") == 0 ? "https://"
                                                                                   : "http://";
    }
    if (too_long || !address.found || !plain_host(proxy_host)) {
        report.cause = step_cause(stage_application_page, page_url, client,
                                  "the game frame's address held no usable proxy host or security token");
        report.error = texts_of(stage_application_page).unusable_line;
        return false;
    }
    security_token = url_decode(group(address, frame_url, 2));
    return true;
}

} // namespace

namespace {

// Asks the proxy for the signed login; at names the proxy's request as
// soon as the page has given it.
void ask_for_signed_login(const std::string& session_cookie, const std::string& member_id,
                          form_fields& fields, http_client& client, const settings& hosts,
                          const std::string& page_url, request_at& at, signed_result& result)
{
    stage_report& report = result.report;
    reset(client);
    client.request_headers["Cookie"] = session_cookie;
    fetch(page_url, "", client);

    std::string proxy_host, proxy_scheme, security_token;
    if (!frame_address(client, page_url, report, proxy_host, proxy_scheme, security_token))
        return;
    // A frame written with http:// on a platform reached over HTTPS is asked
    // over HTTPS all the same: the security token must not cross in the
    // clear, and the proxy's certificate is checked before it goes.
    if (!plain_http(hosts.platform_host))
        proxy_scheme = "https://";

    // The sign-in fields, the password among them, go no further.
    fields.clear();
    fields["authz"] = "signed";
    fields["gadget"] = interface_url(hosts.game_interface_host, "/canvas.php");
    fields["httpMethod"] = "POST";
    fields["postData"] = "mixi_id=" + member_id;
    fields["signOwner"] = "true";
    fields["signViewer"] = "true";
    fields["st"] = std::move(security_token);
    fields["url"] = interface_url(hosts.game_interface_host, "/user/mixi_if.php");

    reset(client);
    client.mode = mode_query;
    client.request_headers["X-Mixi-Platform-IO"] = "1";
    const std::string proxy_url = proxy_scheme + proxy_host + "/gadgets/makeRequest";
    at = {stage_signed_request, proxy_url};
    post_form(proxy_url, client, fields);

    // The answer writes its keys between escaped quotes; without them the
    // items read bare.
    std::string answer = replace_all(client.body, "\\\"", "");
    pattern_match items = find_items(answer);
    if (!items.found || !signed_values_fit(items)) {
        report.cause =
            step_cause(stage_signed_request, proxy_url, client, "the answer held no signed login");
        report.error = texts_of(stage_signed_request).error_line;
        return;
    }
    result.login.p = group(items, answer, 1);
    result.login.ts = group(items, answer, 2);
    result.login.cd = group(items, answer, 3);
}

} // namespace

signed_result signed_request(const std::string& session_cookie, const std::string& member_id,
                             form_fields& fields, http_client& client, const settings& hosts)
{
    const std::string page_url = service_url(hosts.platform_host, application_page_path);
    return run_stage<signed_result>(
        {stage_application_page, page_url}, client, hosts,
        [&](signed_result& result, request_at& at) {
            ask_for_signed_login(session_cookie, member_id, fields, client, hosts, page_url, at,
                                 result);
        });
}
