#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>

#include "console/replace_file.h"
#include "tests/support/password_files.h"

// A disk that fills up halfway through the new file (here a limit on the
// size of files): the reader still finds the old file whole, not the new
// one cut short, and no part is left beside it.
TEST(replace_file, a_write_that_fails_halfway_leaves_the_old_file_whole)
{
    scratch_folder folder;
    const std::string old_text = "# the old file\nvillage_watch_polls_total 1\n";
    const std::string path = folder.file("m.prom", old_text);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    // Past the limit the write fails instead of the signal ending the test.
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string cause;
    bool replaced = replace_file(path, std::string(10000, 'x'), cause);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);

    EXPECT_FALSE(replaced);
    EXPECT_EQ(cause, "cannot write " + replacement_path(path) + ": File too large");
    EXPECT_EQ(file_text(path), old_text);
    std::ifstream temporary(replacement_path(path));
    EXPECT_FALSE(temporary.is_open());
}
