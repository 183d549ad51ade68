// A poll on a machine out of memory, by an allocator that refuses large
// blocks while a test asks it to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>

#include "session/stages.h"
#include "tests/support/fixtures.h"
#include "tests/support/watching.h"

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
