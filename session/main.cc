#include <iostream>

#include "session/console.h"
#include "session/run.h"

int main(int argc, char** argv)
{
    ignore_broken_pipe();
    return run(argc, argv, build_settings(), std::cin, std::cout, std::cerr);
}
