#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace plugwell::test {

// plugwell-cli run in-process with its streams captured.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline CliRun runCli(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::run(arguments, in, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace plugwell::test
