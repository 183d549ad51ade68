#include "cli/report_hint.h"

// cmd.exe has no tee, and "> file" would hide the password prompt in the
// file: PowerShell's Tee-Object shows and keeps the report; in cmd.exe the
// password comes from a file and the report is appended to another.
std::string keeping_the_report(const std::string& program)
{
    return "To keep the report and watch it at the same time, in PowerShell:\n  " + program +
           " you@example.com | Tee-Object -FilePath village.tsv -Append\n"
           "In cmd.exe, with the password in a file only you can read, keep the\n"
           "report and follow it in a second window:\n  " +
           program + " --password-file password.txt you@example.com >> village.tsv\n"
           "  powershell -Command \"Get-Content village.tsv -Wait\"\n";
}
