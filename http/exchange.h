// One request on a connection of its own: the parts of fetch below the
// caller's view, for fetch and for the tests that look at a head alone.
#pragma once

#include <cstdint>
#include <string>

#include "http/connection.h"
#include "http/http_client.h"

// Splits the URL and runs the exchange; on return the connection is open,
// holding the body, or closed.
void send_request(http_client& client, const std::string& url, const std::string& request_body,
                  connection& c);

// Sends one request on a new connection and reads the response head into
// the client, all within the request's deadline.
void exchange(const std::string& host, const std::string& path, http_client& client,
              connection& c, std::int32_t port, const std::string& request_body);
