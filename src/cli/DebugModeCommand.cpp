#include <ostream>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/OutcomeJson.h"

namespace plugwell::cli {

int debugModeCommand(Context& context) {
    const std::vector<std::string>& operands = context.options.operands;
    if (operands.size() > 1 || (operands.size() == 1 && operands[0] != "on" && operands[0] != "off")) {
        context.err << "plugwell-cli: debug-mode takes on, off or nothing\n"
                    << "Try 'plugwell-cli --help' for more information.\n";
        return kUsage;
    }
    if (operands.size() == 1) {
        context.engine.setDebugMode(operands[0] == "on");
        handOver(context, {});
    }

    const std::vector<DebugModeState> states = context.engine.debugMode();
    if (context.options.json) {
        context.out << "{\"schemaVersion\": " << kSchemaVersion << ", \"versions\": [";
        for (std::size_t i = 0; i < states.size(); ++i) {
            context.out << (i ? ", " : "") << "{\"csxs\": " << json::quote(states[i].csxs)
                        << ", \"enabled\": " << (states[i].enabled ? "true" : "false") << '}';
        }
        context.out << "]}\n";
        return kDone;
    }
    for (const DebugModeState& state : states) {
        context.out << "CSXS " << state.csxs << (state.csxs.size() == 1 ? "   " : "  ")
                    << (state.enabled ? "on" : "off") << '\n';
    }
    return kDone;
}

}  // namespace plugwell::cli
