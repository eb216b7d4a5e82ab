#include <ostream>

#include "cli/Cli.h"

namespace plugwell::cli {

int removeCommand(Context& context) {
    context.err << "plugwell-cli: remove is not available yet\n";
    return kFailed;
}

}  // namespace plugwell::cli
