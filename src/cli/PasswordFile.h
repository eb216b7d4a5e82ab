#pragma once

#include <string>

#include "cli/Cli.h"

namespace plugwell::cli {

// The password --password-file names: the first line of the file without its line break (as
// OpenSSL's "file:" reads it), or of standard input when the name is "-". Raises a UsageError
// when the option is missing and a Failure when the file cannot be read.
std::string readPassword(Context& context);

}  // namespace plugwell::cli
