#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "cli/TerminalText.h"
#include "install/PackageCheck.h"

namespace plugwell::cli {

// The signature object of `check --json` and `list --json`.
void writeSignatureJson(std::ostream& out, const SignatureReport& report);
// One word and the signer, for the text forms: "valid (Example Inc)", "unsigned".
std::string signatureSummary(const SignatureReport& report);

// The short readable summary of a check, for `check` and before an install.
void printCheckSummary(std::ostream& out, const PackageCheck& check);

}  // namespace plugwell::cli
