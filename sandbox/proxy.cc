// The platform's gadget proxy: turns a signed makeRequest into a game login.
#include <string>
#include <vector>

#include "sandbox/fields.h"
#include "sandbox/percent.h"
#include "sandbox/services.h"

namespace {

http_response text_answer(const std::string& body, const std::string& note)
{
    http_response response;
    response.headers.push_back({"Content-Type", "text/plain; charset=UTF-8"});
    response.body = body;
    response.note = note;
    return response;
}

http_response refusal(const std::string& reason)
{
    return text_answer("{\"error\":\"" + reason + "\"}", "refused: " + reason);
}

// Empty when the request is one the real proxy would sign; otherwise why not.
std::string fault(const http_request& request, sandbox_state& state,
                  const sandbox_settings& settings)
{
    if (request.method != "GET")
        return "method not allowed";
    const std::string* io = find_header(request, "X-Mixi-Platform-IO");
    if (!io || *io != "1")
        return "not a platform request";
    // The proxy is reached from the gadget, which carries no platform cookie.
    if (find_header(request, "Cookie"))
        return "cookie not allowed";

    static const char* const names[] = {"authz",     "gadget",     "httpMethod", "postData",
                                        "signOwner", "signViewer", "st",         "url"};
    std::vector<field> fields = split_fields(request.query);
    if (fields.size() != 8)
        return "bad request";
    std::vector<std::string> values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string value;
        if (fields[i].name != names[i] || !percent_decode(fields[i].value, value))
            return "bad request";
        values.push_back(value);
    }
    std::string base = "http://" + settings.interface_host;
    if (values[0] != "signed" || values[2] != "POST" || values[4] != "true" || values[5] != "true")
        return "bad request";
    if (values[1] != base + "/canvas.php" || values[7] != base + "/user/mixi_if.php")
        return "unknown gadget";
    if (values[3] != std::string("mixi_id=") + account_member_id)
        return "bad post data";
    if (!token_issued(state, values[6]))
        return "invalid token";
    return std::string();
}

} // namespace

http_response proxy_answer(const http_request& request, sandbox_state& state,
                           const sandbox_settings& settings)
{
    if (request.path != "/gadgets/makeRequest")
        return not_found_response();
    std::string why = fault(request, state, settings);
    if (!why.empty())
        return refusal(why);

    game_login login = issue_game_login(state);
    std::string url = "http://" + settings.interface_host + "/user/mixi_if.php";
    // The game's own JSON travels as one escaped string inside the proxy's
    // JSON, behind the guard prefix the proxy puts on every answer.
    std::string inner = "{\\\"p\\\":" + login.p + ",\\\"ts\\\":" + login.ts + ",\\\"cd\\\":\\\"" +
        login.cd + "\\\",\\\"status\\\":\\\"ok\\\"}";
    return text_answer("throw 1; < don't be evil' >{\"" + url + "\":{\"rc\":200,\"body\":\"" +
                           inner + "\",\"headers\":{}}}",
                       "game login issued");
}
