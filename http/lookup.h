// How a request finds the addresses of a host: the lookup function a
// caller may give, and the lookups under way that its requests share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "http/address.h"

// Finds the addresses of a host name, in the order to try them; false when
// it has none. Tests give one that stalls or answers for made-up names.
typedef bool (*host_lookup)(const std::string& host, std::vector<ip_address>& addresses);

// The lookups under way for one caller's requests, each on a thread of its
// own, and the bound on how many run at once. Copies share both: a caller
// that makes several clients for one run gives each a copy of one
// resolver, so that lookups one client left behind count for the next.
struct lookup_table;
std::shared_ptr<lookup_table> new_lookup_table();
struct resolver {
    std::shared_ptr<lookup_table> lookups = new_lookup_table();
};
