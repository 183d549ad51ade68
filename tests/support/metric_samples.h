// The samples of a metrics file in Prometheus's text format, for tests to
// compare as a table.
#pragma once

#include <map>
#include <string>

// Each sample line's series ("name{labels}" as written) and its value; the
// "#" lines are left out.
std::map<std::string, std::string> metric_samples(const std::string& text);
