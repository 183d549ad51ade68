// Host names a page hands the program, before it asks for them.
#pragma once

#include <string>

// A host name, a dotted address or an IPv6 address in brackets ("[::1]"),
// with a port from 1 to 65535 or none: anything else taken from a page
// could add lines to the request or reach another host than it names.
bool plain_host(const std::string& host);
