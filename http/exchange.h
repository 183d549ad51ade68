// One request on a connection of its own, below fetch: the request sent,
// then the response moved into the parser as it comes.
#pragma once

#include <string>

#include "http/connection.h"
#include "http/http_client.h"
#include "http/response_parser.h"

// Splits the URL, connects (with TLS for https://) and sends the request,
// all within the request's deadline. The dialect the response is read in
// follows from the scheme, here and nowhere else. False, with
// client.failure set and the connection closed, when it did not go out.
bool send_request(http_client& client, const std::string& url, const std::string& request_body,
                  connection& c, response_dialect& dialect);

// Receives the response into the client until the parser or the stream
// ends it, then closes the connection.
void receive_response(connection& c, response_dialect dialect, http_client& client);
