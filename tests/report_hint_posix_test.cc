/*
 * Checks that the hint for POSIX shells pipes the watcher's report through tee.
 */
#include <gtest/gtest.h>

#include "cli/report_hint.h"

TEST(report_hint, posix_shells_have_tee)
{
    EXPECT_EQ(keeping_the_report("./watch"),
              "To keep the report and watch it at the same time:\n"
              "  ./watch you@example.com | tee village.tsv\n");
}
