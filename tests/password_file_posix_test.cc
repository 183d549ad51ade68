/*
 * Checks on POSIX that read_password_file takes a password file only when no one but its owner may
 * read it, and only when it is a regular file. Modes 0600, 0400 and 0700 pass. Each mode that
 * gives group or others a read bit is refused with a message naming chmod 600. A folder passes the
 * mode check but fails when read, with the system's message. Devices and a FIFO are refused as no
 * regular file, and the call returns rather than blocking.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli/password_file.h"
#include "tests/support/fifo.h"
#include "tests/support/password_files.h"

TEST(password_file, a_file_others_can_read_or_no_file_is_refused)
{
    struct {
        mode_t mode;
        bool ok;
    } cases[] = {
        {0600, true}, {0400, true}, {0700, true},
        {0640, false}, {0604, false}, {0644, false}, {0660, false}, {0444, false},
    };
    scratch_folder folder;
    for (const auto& c : cases) {
        std::string path = folder.file("password", "pa ss\n");
        // The same file is written again for each case and its mode is set afterwards, so every
        // case reads under its own mode.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::string password, error;
        EXPECT_EQ(read_password_file(path, password, error), c.ok) << std::oct << c.mode;
        if (!c.ok) {
            EXPECT_EQ(error, "password file " + path +
                                 ": other users than its owner can read it (chmod 600 " + path + ")");
        }
    }
    // A folder opens, but cannot be read as a file.
    std::string password, error;
    ASSERT_EQ(chmod(folder.path.c_str(), 0700), 0);
    EXPECT_FALSE(read_password_file(folder.path, password, error));
    EXPECT_EQ(error, "password file " + folder.path + ": cannot be read: Is a directory");
}

TEST(password_file, anything_but_a_regular_file_is_refused_at_once)
{
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        std::string password, error;
        EXPECT_FALSE(read_password_file(device, password, error));
        EXPECT_EQ(error, "password file " + std::string(device) +
                             ": cannot be read: it is not a regular file");
    }
    // A FIFO nobody writes to would hold open() for ever.
    std::string password, error;
    EXPECT_TRUE(returns_on_a_fifo([&](const std::string& path) {
        EXPECT_FALSE(read_password_file(path, password, error));
        EXPECT_EQ(error, "password file " + path + ": cannot be read: it is not a regular file");
    }));
}
