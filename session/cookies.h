// Session cookies as the stages take them from a response and print them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "http/http_client.h"
#include "session/stage_texts.h"

// The printed copy of a cookie string: every value, from an equals sign up
// to the next semicolon, stands as three asterisks, and so does a whole
// piece between semicolons that has no equals sign, which may be a bare
// secret, or whose name is not printable ASCII of at most 256 bytes, which
// the server chose to reach the terminal.
std::string mask_cookie(const std::string& cookie);

// The values of the response's "Set-Cookie" headers in arrival order,
// leaving out any that holds a control byte: sent back in a Cookie line, a
// CR or LF there would start a header line of the server's choosing.
std::vector<std::string> set_cookie_values(const http_client& client);

// Those of them that a plain sign-in takes: also left out is one whose
// first piece passes 4,096 bytes, the size browsers keep, as it would go
// out again with every request.
std::vector<std::string> plain_cookie_values(const http_client& client);

// How many cookies the values set: those with a first piece.
std::size_t cookies_set(const std::vector<std::string>& values);

// The cause of a plain sign-in whose answer sets more cookies than a host
// keeps: joined, they would make a Cookie line of megabytes.
std::string too_many_cookies(std::size_t set);

// What an answer over HTTPS at url leaves in a new cookie store: the Cookie
// line that the store sends to next_url. The cookies it refused for the
// limits of a host are counted in one note of the stage, added to notes.
std::string keep_cookies(stage which, const http_client& client, const std::string& url,
                         const std::string& next_url, const settings& hosts,
                         std::vector<std::string>& notes);

// Seconds since 1970 by the settings' cookie clock.
std::int64_t cookie_time(const settings& hosts);

// Appends a cookie's piece to a Cookie line, with a semicolon first when
// the line so far does not end with one: a piece set without attributes
// would otherwise run into the next cookie's name.
void append_cookie_piece(std::string& cookie_line, const std::string& piece);

// The cookie a "Set-Cookie" value sets, without its attributes: the bytes
// before the first blank; empty for a value that begins with one.
std::string first_piece(const std::string& value);

// True when the text holds a C0 control byte or DEL: text from a server
// that holds one is neither sent back nor printed.
bool has_control_byte(const std::string& text);
