/*
 * Ends --help with a hint: tee keeps the piped report while showing it.
 */
#include "cli/report_hint.h"

std::string keeping_the_report(const std::string& program)
{
    return "To keep the report and watch it at the same time:\n  " + program +
           " you@example.com | tee village.tsv\n";
}
