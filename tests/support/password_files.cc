/*
 * Gives each test its own folder under the system temp directory and writes and reads files there;
 * the folder is removed with all its contents when the scratch_folder goes out of scope.
 */
#include "tests/support/password_files.h"

#include "tests/support/owner_file.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

scratch_folder::scratch_folder()
{
    // The clock stamp and a counter shared by the whole process keep apart two folders made in the
    // same tick.
    static std::atomic<int> made{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path folder = fs::temp_directory_path() /
        ("village-watch-test-" + std::to_string(stamp) + "-" + std::to_string(made++));
    fs::create_directories(folder);
    path = folder.string();
}

scratch_folder::~scratch_folder()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ignored);
}

std::string scratch_folder::file(const std::string& name, const std::string& content)
{
    std::string file_path = (fs::path(path) / name).string();
    write_owner_file(file_path, content);
    return file_path;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
