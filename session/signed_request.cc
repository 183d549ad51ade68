#include "http/percent.h"
#include "session/pattern.h"
#include "session/stages.h"
#include "text/text.h"

bool signed_request(const std::string& session_cookie, const std::string& member_id,
                    form_fields& fields, http_client& client, const settings& hosts,
                    std::ostream& out, signed_login& login)
{
    reset(client);
    client.request_headers["Cookie"] = session_cookie;
    fetch("http://" + hosts.platform_host + "/run_appli.pl?id=6598", "", client);

    pattern_match frame = search("<iframe src=\"(http://[^\"]+)\" id=\"app_content_", client.body);
    if (!frame.found) {
        out << "Error: iframe." << std::endl;
        return false;
    }
    std::string frame_url = group(frame, 1);

    pattern_match address = search("http://([^/]+)/[^#]+#st=([^&]+)", frame_url);
    if (!address.found) {
        out << "Error: url parse error." << std::endl;
        return false;
    }
    std::string proxy_host = group(address, 1);
    std::string security_token = url_decode(group(address, 2));

    // The sign-in fields, the password among them, go no further.
    fields.clear();
    fields["authz"] = "signed";
    fields["gadget"] = "http://" + hosts.game_interface_host + "/canvas.php";
    fields["httpMethod"] = "POST";
    fields["postData"] = "mixi_id=" + member_id;
    fields["signOwner"] = "true";
    fields["signViewer"] = "true";
    fields["st"] = security_token;
    fields["url"] = "http://" + hosts.game_interface_host + "/user/mixi_if.php";

    reset(client);
    client.mode = mode_query;
    client.request_headers["X-Mixi-Platform-IO"] = "1";
    post_form("http://" + proxy_host + "/gadgets/makeRequest", client, fields);

    // The answer writes its keys between escaped quotes; without them the
    // items read bare.
    std::string answer = replace_all(client.body, "\\\"", "");
    pattern_match items = search("p:(\\d+),.*ts:(\\d+),.*cd:(\\w+),", answer);
    if (!items.found) {
        out << "Error" << std::endl;
        return false;
    }
    login.p = group(items, 1);
    login.ts = group(items, 2);
    login.cd = group(items, 3);
    return true;
}
