#include "console/replace_file.h"

std::string replacement_path(const std::string& path)
{
    return path + ".tmp";
}
