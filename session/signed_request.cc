#include <utility>

#include "http/percent.h"
#include "session/diagnostics.h"
#include "session/service_url.h"
#include "text/pattern.h"
#include "session/stages.h"
#include "text/text.h"

namespace {

// A host name or dotted address, with a port from 1 to 65535 or none:
// anything else taken from a page could add lines to the request or reach
// another host than it names.
bool plain_host(const std::string& host)
{
    std::string::size_type colon = host.find(':');
    std::string name = host.substr(0, colon);
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                               "0123456789.-") != std::string::npos)
        return false;
    if (colon == std::string::npos)
        return true;
    std::string port = host.substr(colon + 1);
    return !port.empty() && port.size() <= 5 &&
           port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) >= 1 &&
           std::stoi(port) <= 65535;
}

// A real frame address is a few hundred bytes. One much longer would make
// the request to the proxy, with the token escaped in it, up to three times
// as long again: servers turn request lines away long before that, and
// memory is better spent otherwise.
const std::size_t longest_frame_address = 64 * 1024;

// The proxy's host and the security token from the frame of the
// application page in the client, or its error line. The page goes as soon
// as the frame address is out of it: a token may be as large as the page.
bool frame_address(http_client& client, const std::string& page_url, std::ostream& out,
                   std::string& proxy_host, std::string& proxy_scheme, std::string& security_token)
{
    pattern_match frame = find_frame(client.body);
    if (!frame.found) {
        report_step_failure("application page", page_url, client, "the page held no game frame");
        out << "Error: iframe." << std::endl;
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
        report_step_failure("application page", page_url, client,
                            "the game frame's address held no usable proxy host or security token");
        out << "Error: url parse error." << std::endl;
        return false;
    }
    security_token = url_decode(group(address, frame_url, 2));
    return true;
}

} // namespace

bool signed_request(const std::string& session_cookie, const std::string& member_id,
                    form_fields& fields, http_client& client, const settings& hosts,
                    std::ostream& out, signed_login& login)
{
    reset(client);
    client.request_headers["Cookie"] = session_cookie;
    const std::string page_url = service_url(hosts.platform_host, "/run_appli.pl?id=6598");
    fetch(page_url, "", client);

    std::string proxy_host, proxy_scheme, security_token;
    if (!frame_address(client, page_url, out, proxy_host, proxy_scheme, security_token))
        return false;

    // The sign-in fields, the password among them, go no further.
    fields.clear();
    fields["authz"] = "signed";
    fields["gadget"] = service_url(hosts.game_interface_host, "/canvas.php");
    fields["httpMethod"] = "POST";
    fields["postData"] = "mixi_id=" + member_id;
    fields["signOwner"] = "true";
    fields["signViewer"] = "true";
    fields["st"] = std::move(security_token);
    fields["url"] = service_url(hosts.game_interface_host, "/user/mixi_if.php");

    reset(client);
    client.mode = mode_query;
    client.request_headers["X-Mixi-Platform-IO"] = "1";
    const std::string proxy_url = proxy_scheme + proxy_host + "/gadgets/makeRequest";
    post_form(proxy_url, client, fields);

    // The answer writes its keys between escaped quotes; without them the
    // items read bare.
    std::string answer = replace_all(client.body, "\\\"", "");
    pattern_match items = find_items(answer);
    if (!items.found) {
        report_step_failure("signed request", proxy_url, client, "the answer held no signed login");
        out << "Error" << std::endl;
        return false;
    }
    login.p = group(items, answer, 1);
    login.ts = group(items, answer, 2);
    login.cd = group(items, answer, 3);
    return true;
}
