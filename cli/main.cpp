#include "cli/render.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return qm::RenderMain(args, std::cout, std::cerr);
}
