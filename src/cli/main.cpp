#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "platform/InterruptCleanup.h"

int main(int argc, char** argv) {
    plugwell::interruptCleanup::install();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return plugwell::cli::run(arguments, std::cin, std::cout, std::cerr);
}
