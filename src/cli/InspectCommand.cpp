#include <ostream>

#include "cli/Cli.h"

namespace plugwell::cli {

int inspectCommand(Context& context) {
    context.err << "plugwell-cli: inspect is not available yet\n";
    return kFailed;
}

}  // namespace plugwell::cli
