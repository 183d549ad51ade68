// The address of a page on a host setting: a setting may begin with
// "https://" (or "http://"); one without a scheme means plain HTTP.
#pragma once

#include <string>

// "http://HOST" + path, or the setting itself + path when it has a scheme.
std::string service_url(const std::string& host, const std::string& path);
