#include <gtest/gtest.h>

#include "cli/report_hint.h"

// cmd.exe has no tee: PowerShell's Tee-Object, or ">>" with the password in
// a file, so that the prompt does not vanish into the report.
TEST(report_hint, windows_shells_have_tee_object_and_append)
{
    const std::string hint = keeping_the_report("village-watch.exe");
    EXPECT_NE(hint.find("village-watch.exe you@example.com | Tee-Object -FilePath village.tsv -Append\n"),
              std::string::npos)
        << hint;
    EXPECT_NE(hint.find("village-watch.exe --password-file password.txt you@example.com >> village.tsv\n"),
              std::string::npos)
        << hint;
    EXPECT_EQ(hint.find("| tee "), std::string::npos) << hint;
}
