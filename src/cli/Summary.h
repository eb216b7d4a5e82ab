#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "install/PackageCheck.h"
#include "signature/SignatureReport.h"

namespace plugwell::cli {

// Text from a package or a manifest made safe for a terminal: control characters (C0, DEL, C1)
// become a space and bytes that are not UTF-8 become U+FFFD, so no escape sequence reaches it.
std::string terminalText(std::string_view text);

// The signature object of `check --json` and `list --json`.
void writeSignatureJson(std::ostream& out, const SignatureReport& report);
// One word and the signer, for the text forms: "valid (Example Inc)", "unsigned".
std::string signatureSummary(const SignatureReport& report);

// The short readable summary of a check, for `check` and before an install.
void printCheckSummary(std::ostream& out, const PackageCheck& check);

}  // namespace plugwell::cli
