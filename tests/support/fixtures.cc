/*
 * Builds the settings, scripts, page text and name lookup that the client and session tests share,
 * and splits the client's report output into fields while checking each line's poll time.
 */
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <sstream>

settings hosts_at(int platform, int world)
{
    settings hosts;
    hosts.platform_host = "http://127.0.0.1:" + std::to_string(platform);
    hosts.game_interface_host = "iface.test";
    hosts.game_world_host = "http://127.0.0.1:" + std::to_string(world);
    hosts.game_domain = "game.test";
    hosts.network_timeout_ms = test_limits.deadline_ms;
    hosts.body_limit_bytes = test_limits.body_bytes;
    return hosts;
}

std::vector<server_step> answer(const std::vector<std::string>& head_lines, const std::string& body)
{
    return {send_step(response("HTTP/1.1 200 OK", head_lines, body))};
}

const std::string page_with_every_field = "<span class=\"normal\" id=\"wood\">5</span>"
                                          "<span class=\"normal\" id=\"stone\">6</span>"
                                          "<span class=\"normal\" id=\"iron\">7</span>"
                                          "<span class=\"normal\" id=\"rice\">8</span>"
                                          "<img src=\"ico_human.gif\"> 9 <span>";

std::vector<std::string> report_fields(const std::string& output, std::time_t before)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // Lines that start with "# " are comment lines and carry no time field.
        if (line.compare(0, 2, "# ") == 0)
            continue;
        std::string::size_type tab = line.find('\t');
        EXPECT_NE(tab, std::string::npos) << line;
        // A line without a tab has already failed the expectation above; skipping it keeps stoll
        // from reading a line that has no number.
        if (tab == std::string::npos)
            continue;
        // For "123\tabc", when is 123 and "abc" is kept; when must lie between before and the time
        // of this check.
        long long when = std::stoll(line.substr(0, tab));
        EXPECT_GE(when, static_cast<long long>(before));
        EXPECT_LE(when, static_cast<long long>(std::time(nullptr)));
        lines.push_back(line.substr(tab + 1));
    }
    return lines;
}

bool proxy_only_lookup(const std::string& host, std::vector<ip_address>& addresses)
{
    if (host != "proxy.test")
        return false;
    ip_address loopback;
    loopback.bytes[0] = 127;
    loopback.bytes[3] = 1;
    addresses.push_back(loopback);
    return true;
}
