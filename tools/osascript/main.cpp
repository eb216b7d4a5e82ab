#include <unistd.h>

#include <iostream>
#include <string>
#include <system_error>

#include "StandIn.h"

namespace osascript = plugwell::osascript;

namespace {

int emit(const osascript::Report& report) {
    std::cout << report.output << std::flush;
    std::cerr << report.errorOutput << std::flush;
    return report.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "-e") {
        return emit(osascript::reportFailure(
            "usage: plugwell-osascript -e 'return do shell script \"...\" [with administrator privileges]'"));
    }
    const std::string text = argv[2];
    try {
        const osascript::Statement statement = osascript::parseStatement(text);
        const bool root = ::geteuid() == 0;
        const plugwell::ProcessResult finished = plugwell::runProcess(osascript::commandFor(statement, root));
        return emit(osascript::reportFinished(finished, text.size(), osascript::elevates(statement, root)));
    } catch (const osascript::SyntaxError& error) {
        return emit(osascript::reportSyntaxError(error));
    } catch (const std::exception& error) {
        return emit(osascript::reportFailure(error.what()));
    }
}
