#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " mail [passwd] [interval]" << std::endl;
        return 1;
    }
    return 1;
}
