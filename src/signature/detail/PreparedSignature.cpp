#include "signature/detail/PreparedSignature.h"

namespace plugwell {

void PreparedSignature::decide(std::string reason) {
    decided = true;
    report = signature::invalid(std::move(report), std::move(reason));
}

SignatureReport signature::invalid(SignatureReport report, std::string reason) {
    report.status = SignatureStatus::Invalid;
    report.reason = std::move(reason);
    report.mismatched.clear();
    report.unlisted.clear();
    return report;
}

}  // namespace plugwell
