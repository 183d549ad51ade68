// The address of a page on a host setting: a setting may begin with
// "https://" or "http://"; one without a scheme is reached over HTTPS.
#pragma once

#include <string>

// "https://HOST" + path, or the setting itself + path when it has a scheme.
std::string service_url(const std::string& host, const std::string& path);

// For the game's interface server, which only the signed request names and
// the platform's proxy fetches: "http://HOST" + path without a scheme, as
// the platform has always been told.
std::string interface_url(const std::string& host, const std::string& path);

// True when the setting's address is plain HTTP: it begins with "http://".
bool plain_http(const std::string& host);

// True for a host in the settings' forms: HOST or HOST:PORT, as a page's
// hosts are checked, with "https://" or "http://" before it or not.
bool host_setting(const std::string& text);

// "host:port" of a setting, with the port its scheme gives when none is
// written: the form the lines on standard error name a server in.
std::string service_host(const std::string& host);
