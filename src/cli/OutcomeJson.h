#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "install/Outcome.h"

namespace plugwell::cli {

// The version of every JSON object the commands print; raised only when a field changes meaning.
constexpr int kSchemaVersion = 1;

// One extension an install or a removal acted on.
struct ActedOn {
    std::string bundleId;
    std::string version;
    std::string path;
    std::string scope;  // "system" or "user"
    std::string change;
};

// What install --json and remove --json print: one object, whatever happened. `change` is empty
// when nothing happened because it failed (then null); `error` is written only when not ok.
struct OutcomeReport {
    bool ok = false;
    std::string change;
    std::vector<ActedOn> extensions;
    std::vector<Warning> warnings;
    Cause cause = Cause::Internal;
    std::string message;
    std::string details;

    static OutcomeReport failure(Cause cause, std::string message, std::string details = {});
};
void writeOutcomeJson(std::ostream& out, const OutcomeReport& report);

// `"warnings": [{"code", "message"}]`, as every command writes them.
void writeWarningsJson(std::ostream& out, const std::vector<Warning>& warnings);

}  // namespace plugwell::cli
