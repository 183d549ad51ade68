// A scratch folder for files a test writes, removed with everything in it.
#pragma once

#include <string>

struct scratch_folder {
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    // Writes name in the folder, readable and writable by its owner alone,
    // and gives its path.
    std::string file(const std::string& name, const std::string& content);

    std::string path;
};

// The whole content of a file, as bytes; empty when it cannot be read.
std::string file_text(const std::string& path);
