#include <gtest/gtest.h>

#include <windows.h>

#include "cli/password_file.h"
#include "tests/support/owner_file.h"
#include "tests/support/password_files.h"

// The file's access list decides, as its mode does on Linux. (Wine shows a
// list made from the file's mode: the other users' bits as Everyone's.)
TEST(password_file, a_file_everyone_can_read_is_refused_with_the_command_that_closes_it)
{
    char name[256];
    DWORD size = sizeof name;
    ASSERT_TRUE(GetUserNameA(name, &size));
    scratch_folder folder;
    std::string path = folder.path + "\\password.txt";
    for (readable_by readers : {readable_by::owner, readable_by::everyone}) {
        write_owner_file(path, "pa ss\r\n", readers);
        std::string password, error;
        bool ok = read_password_file(path, password, error);
        if (readers == readable_by::owner) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(password, "pa ss");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, "password file " + path +
                                 ": other users than its owner can read it: Everyone (icacls \"" +
                                 path + "\" /inheritance:r /grant:r \"" + name + ":R\")");
        }
    }
}
