#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>

#include "console/console.h"
#include "console/line_output.h"
#include "session/stages.h"
#include "tests/support/fixtures.h"
#include "tests/support/watching.h"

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
    return ends[1];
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
