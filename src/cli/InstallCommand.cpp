#include <ostream>

#include "cli/Cli.h"

namespace plugwell::cli {

int installCommand(Context& context) {
    context.err << "plugwell-cli: install is not available yet\n";
    return kFailed;
}

}  // namespace plugwell::cli
