#include "cli/PasswordFile.h"

#include <fstream>

#include "platform/Failure.h"

namespace plugwell::cli {

std::string readPassword(Context& context) {
    if (!context.options.passwordFile)
        throw UsageError("--password-file is needed: a password is never read from the command line");
    const std::string& name = *context.options.passwordFile;
    std::string line;
    if (name == "-") {
        std::getline(context.in, line);
    } else {
        std::ifstream file(name, std::ios::binary);
        if (!file)
            throw Failure(Cause::NotFound, "The password file \"" + name + "\" cannot be read");
        std::getline(file, line);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace plugwell::cli
