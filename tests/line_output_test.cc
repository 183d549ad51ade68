/*
 * Checks how report lines fare when standard output's reader has gone. write_whole returns
 * line_reader_gone for a pipe with no reading end, and poll_village and watch stop on it with a
 * single err line. With an ostringstream, the line arrives once the stream is flushed. The
 * descriptor helpers switch between the Windows CRT calls and the POSIX ones.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>

#include "console/console.h"
#include "console/line_output.h"
#include "tests/support/fixtures.h"
#include "tests/support/watch_fixtures.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The writing end of a pipe whose reader has closed it.
int pipe_without_reader()
{
    int ends[2];
#ifdef _WIN32
    if (_pipe(ends, 4096, _O_BINARY) != 0)
        return -1;
    _close(ends[0]);
#else
    if (pipe(ends) != 0)
        return -1;
    close(ends[0]);
#endif
    // On POSIX a write to this end raises SIGPIPE, which ends the process by default, so the tests
    // call ignore_output_signals before writing.
    return ends[1];
}

void close_descriptor(int descriptor)
{
#ifdef _WIN32
    _close(descriptor);
#else
    close(descriptor);
#endif
}

} // namespace

TEST(line_output, a_gone_reader_stops_the_polls_with_one_line_on_err)
{
    ignore_output_signals();
    int descriptor = pipe_without_reader();
    ASSERT_NE(descriptor, -1);
    EXPECT_EQ(write_whole(descriptor, "1\t?\n"), line_reader_gone);

    loopback_server world({answer({}, page_with_every_field)});
    line_buffer buffer(descriptor);
    std::ostream out(&buffer);
    std::ostringstream err;
    // Three polls are asked for and the server holds one answer, yet only one request is made: a
    // gone reader ends the polls, with status 1.
    EXPECT_EQ(poll_village("S=1", 0, hosts_at(1, world.port), out, 3, &err), 1);
    EXPECT_EQ(err.str(), "standard output is closed: stopping\n");
    EXPECT_EQ(world.requests().size(), 1u);
}

TEST(line_output, a_line_is_written_when_the_stream_is_flushed)
{
    std::ostringstream err;
    loopback_server world({answer({}, page_with_every_field)});
    std::ostringstream out;
    EXPECT_EQ(poll_village("S=1", -1, hosts_at(1, world.port), out, -1, &err), 0);
    EXPECT_EQ(report_fields(out.str(), 0), std::vector<std::string>{"5\t6\t7\t8\t9\t"});
    EXPECT_EQ(err.str(), "");
}

// The reader goes while the watcher waits to sign in again: the sign-in's
// lines find no reader, and that is said as after a report line.
TEST(line_output, a_reader_gone_during_a_renewal_stops_the_watch_with_one_line_on_err)
{
    ignore_output_signals();
    int ends[2];
#ifdef _WIN32
    ASSERT_EQ(_pipe(ends, 65536, _O_BINARY), 0);
#else
    ASSERT_EQ(pipe(ends), 0);
#endif
    // Each server holds the answers for two sign-ins; world's second answer, "bye", holds none of
    // the fields, which err reports before the closed output.
    loopback_server proxy({answer({}, "p:5,ts:6,cd:c7,"), answer({}, "p:5,ts:6,cd:c7,")});
    const std::string frame = "<iframe src=\"http://127.0.0.1:" + std::to_string(proxy.port) +
                              "/g#st=t\" id=\"app_content_6598\">";
    const std::vector<std::string> platform_cookie = {"Set-Cookie: BF_SESSION=9_a; path=/"};
    loopback_server platform({answer(platform_cookie), answer({}, frame), answer(platform_cookie),
                              answer({}, frame)});
    const std::vector<std::string> game_cookie = {"Set-Cookie: G=1; path=/"};
    loopback_server world({answer(game_cookie), answer({}, "bye"), answer(game_cookie)});

    line_buffer buffer(ends[1]);
    std::ostream out(&buffer);
    std::ostringstream err;
    cause_log causes;
    causes.err = &err;
    watch_clock clock = real_clock();
    // pause is the watcher's wait; closing the reading end there takes the reader away, while
    // ends[1] stays open until the test ends.
    clock.pause = [&](std::int32_t) { close_descriptor(ends[0]); };
    watch_plan plan;
    plan.interval = 0;
    plan.renew_after = 1;
    EXPECT_EQ(watch({"me@x", "pw"}, plan, hosts_at(platform.port, world.port), out, causes, clock),
              1);
    EXPECT_EQ(err.str(), "village page at 127.0.0.1:" + std::to_string(world.port) +
                             ": the page held none of the fields (has the game session ended?)\n"
                             "standard output is closed: stopping\n");
    // Cookie, page, and the renewal's cookie: the second sign-in reached world before output
    // failed.
    EXPECT_EQ(world.requests().size(), 3u);
    close_descriptor(ends[1]);
}
