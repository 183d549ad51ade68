/*
 * Drives write_whole and line_buffer against two POSIX write failures: /dev/full refuses every
 * write for lack of space, and a file size limit cuts a write short. A lost line must cost one err
 * line and leave the polls running, and a cut line must leave no part of itself in the file.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/console.h"
#include "console/line_output.h"
#include "tests/support/fixtures.h"
#include "tests/support/password_files.h"
#include "tests/support/watch_fixtures.h"

TEST(line_output, a_full_disk_loses_the_line_with_one_line_on_err_and_polls_go_on)
{
    int full = open("/dev/full", O_WRONLY);
    ASSERT_NE(full, -1);
    EXPECT_EQ(write_whole(full, "1\t?\n"), line_not_written);

    line_buffer buffer(full);
    std::ostream out(&buffer);
    {
        loopback_server world(
            {answer({}, page_with_every_field), answer({}, page_with_every_field)});
            std::ostringstream err;
            // Two polls and two answers: both requests are made and each lost line gets its own
            // err line, while the status stays 0.
            EXPECT_EQ(poll_village("S=1", 0, hosts_at(1, world.port), out, 2, &err), 0);
        EXPECT_EQ(err.str(), "a report line could not be written to standard output\n"
                             "a report line could not be written to standard output\n");
        EXPECT_EQ(world.requests().size(), 2u);
    }
    // The single poll of a negative interval tells its failure by the status.
    loopback_server world({answer({}, page_with_every_field)});
    EXPECT_EQ(poll_village("S=1", -1, hosts_at(1, world.port), out), 1);
    close(full);
}

// A file size limit makes a write stop part way, as a disk that fills up
// does: the part is taken back, and the next line follows the last whole one.
TEST(line_output, a_part_written_to_a_file_is_taken_back)
{
    char path[] = "/tmp/line_output_XXXXXX";
    int file = mkstemp(path);
    ASSERT_NE(file, -1);
    // The lowered limit and the ignored signals stay in the child; a write past RLIMIT_FSIZE
    // raises SIGXFSZ, which ends a process by default, so the signals are set first.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ignore_output_signals();
        rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        rlim_t unlimited = limit.rlim_cur;
        // With 100 bytes allowed, the first 60-byte line fits and the second stops after 40; those
        // 40 must come off for the line to count as not written.
        limit.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        bool ok = write_whole(file, std::string(59, 'a') + "\n") == line_written &&
                  write_whole(file, std::string(59, 'b') + "\n") == line_not_written;
        limit.rlim_cur = unlimited;
        setrlimit(RLIMIT_FSIZE, &limit);
        ok = ok && write_whole(file, std::string(59, 'c') + "\n") == line_written;
        // _exit leaves the test framework's cleanup to the parent; the verdict travels back in the
        // exit status.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(file_text(path), std::string(59, 'a') + "\n" + std::string(59, 'c') + "\n");
    close(file);
    unlink(path);
}
