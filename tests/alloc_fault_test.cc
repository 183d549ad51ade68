// A poll on a machine out of memory, by an allocator that refuses large
// blocks while a test asks it to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>

#include "session/sign_in.h"
#include "tests/support/fixtures.h"
#include "tests/support/watch_fixtures.h"

namespace {

// 0: no limit.
std::size_t largest_allocation = 0;

} // namespace

void* operator new(std::size_t size)
{
    if (largest_allocation != 0 && size > largest_allocation)
        throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

// GCC takes the malloc in the replacement new for a mismatch with the free
// here; they are a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

TEST(poll_village, a_poll_that_cannot_allocate_prints_question_marks_and_the_next_follows)
{
    const std::string amounts = "<span class=\"normal\" id=\"wood\">5</span>";
    loopback_server world(
        {answer({}, amounts + std::string(3u << 19, 'x')), answer({}, amounts)});
    std::ostringstream out;
    largest_allocation = 1u << 20;
    int status = poll_village("S=1", 0, hosts_at(1, world.port), out, 2);
    largest_allocation = 0;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(report_fields(out.str(), 0),
              (std::vector<std::string>{"?\t?\t?\t?\t?\t", "5\t?\t?\t?\t?\t"}));
}

namespace {

std::vector<server_step> large(const std::vector<std::string>& head, const std::string& start)
{
    return answer(head, start + std::string(3u << 19, 'x'));
}

} // namespace

// A sign-in whose answer is too large for the memory there is fails with
// the error line of the stage that got it, as a page without what it needs
// would; the exact output shows that the stages after it did not run.
TEST(sign_in, an_answer_that_cannot_be_allocated_fails_its_stage)
{
    const std::vector<std::string> platform_cookie = {"Set-Cookie: BF_SESSION=1_a; path=/"};
    const std::string frame = "<iframe src=\"http://127.0.0.1:PROXY/g#st=t\" id=\"app_content_1\">";
    enum { platform_host, proxy_host, world_host };
    struct {
        int large_answer; // 0 platform sign-in, 1 application page, 2 proxy, 3 game sign-in
        std::string progress, error;
        const char* step;
        int host;
    } cases[] = {
        {0, "", "Error: login failed.", "platform sign-in", platform_host},
        {1, "# mixi ssid: BF_SESSION=***;\n", "Error: iframe.", "application page", platform_host},
        {2, "# mixi ssid: BF_SESSION=***;\n", "Error", "signed request", proxy_host},
        {3, "# mixi ssid: BF_SESSION=***;\n", "Error: game.test login failed.", "game sign-in",
         world_host},
    };
    for (const auto& c : cases) {
        std::vector<server_step> proxy_answer =
            c.large_answer == 2 ? large({}, "p:1,ts:2,cd:c,") : answer({}, "p:1,ts:2,cd:c,");
        loopback_server proxy({proxy_answer});
        std::string page = frame;
        page.replace(page.find("PROXY"), 5, std::to_string(proxy.port));
        loopback_server platform(
            {c.large_answer == 0 ? large(platform_cookie, "") : answer(platform_cookie),
             c.large_answer == 1 ? large({}, page) : answer({}, page)});
        const std::vector<std::string> game_cookie = {"Set-Cookie: S=1; path=/"};
        loopback_server world({c.large_answer == 3 ? large(game_cookie, "") : answer(game_cookie)});

        largest_allocation = 1u << 20;
        sign_in_result result =
            sign_in({"a@b", "pw"}, hosts_at(platform.port, world.port), resolver());
        largest_allocation = 0;
        EXPECT_EQ(output_of(result.report), c.progress + c.error + "\n") << c.step;
        int port = c.host == platform_host ? platform.port
                                           : c.host == proxy_host ? proxy.port : world.port;
        EXPECT_EQ(result.report.cause, std::string(c.step) + " at 127.0.0.1:" +
                                           std::to_string(port) +
                                           ": the answer did not fit in memory")
            << c.step;
    }
}
