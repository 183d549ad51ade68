// Small pieces the client and session tests share.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "http/address.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_limits.h"

// Settings whose platform and world are plain-HTTP loopback servers on
// these ports, with test_limits.
settings hosts_at(int platform, int world);

// A script that answers 200 with these head lines and body, then closes.
std::vector<server_step> answer(const std::vector<std::string>& head_lines,
                                const std::string& body = "");

// A village page that shows every field, about which no cause line is
// written: wood 5, stone 6, iron 7, rice 8, population 9.
extern const std::string page_with_every_field;

// The report lines of the output without their time fields, after checking
// that each time field is the time of its poll (not before before); the
// comment lines of sign-ins and waits are passed over.
std::vector<std::string> report_fields(const std::string& output, std::time_t before);

// A lookup in which only "proxy.test" resolves, to 127.0.0.1: a request
// that looked up its target's name instead of the proxy's would fail, so
// the target's name reaches the far side only through the CONNECT line.
bool proxy_only_lookup(const std::string& host, std::vector<ip_address>& addresses);
