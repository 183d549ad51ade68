#include <iostream>

#include "console/console.h"
#include "console/line_output.h"
#include "session/run.h"

int main(int argc, char** argv)
{
    ignore_output_signals();
    // Standard output is written a whole line at a time, or not at all.
    line_buffer output(1);
    std::ostream out(&output);
    return run(argc, argv, build_settings(), std::cin, out, std::cerr);
}
