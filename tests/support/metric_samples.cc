/*
 * Reads the sample lines of metrics text into a map from series to value.
 */
#include "tests/support/metric_samples.h"

#include <sstream>

std::map<std::string, std::string> metric_samples(const std::string& text)
{
    std::map<std::string, std::string> samples;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // The value is what follows the last space, so spaces inside labels stay in the series; a
        // line with no space maps whole to "(no value)", and a repeated series keeps its last
        // value.
        std::string::size_type blank = line.rfind(' ');
        samples[line.substr(0, blank)] =
            blank == std::string::npos ? "(no value)" : line.substr(blank + 1);
    }
    return samples;
}
