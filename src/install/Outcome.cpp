/*
 * Gives each WarningCode the stable name scripts read and builds Outcome values. A success carries
 * only its message, and a failure maps its cause to a status.
 */
#include "install/Outcome.h"

#include <utility>

namespace plugwell {

// Each code has its own lowercase, hyphenated name. Interrupted is named "interrupted-install",
// which differs from its enumerator.
std::string_view warningCodeName(WarningCode code) {
    switch (code) {
        case WarningCode::Refused:
            return "refused";
        case WarningCode::Cancelled:
            return "cancelled";
        case WarningCode::Tampered:
            return "tampered";
        case WarningCode::Invalid:
            return "invalid";
        case WarningCode::Downgrade:
            return "downgrade";
        case WarningCode::NoCompatibleHost:
            return "no-compatible-host";
        case WarningCode::Expired:
            return "expired";
        case WarningCode::VendorId:
            return "vendor-id";
        case WarningCode::ReplacesOther:
            return "replaces-other";
        case WarningCode::Reinstall:
            return "reinstall";
        case WarningCode::Unsigned:
            return "unsigned";
        case WarningCode::SkippedEntries:
            return "skipped-entries";
        case WarningCode::BackupLeft:
            return "backup-left";
        case WarningCode::RunnerFailed:
            return "runner-failed";
        case WarningCode::Interrupted:
            return "interrupted-install";
        case WarningCode::SignerChanged:
            return "signer-changed";
        case WarningCode::KeptChanged:
            return "kept-changed";
        case WarningCode::RecordIgnored:
            return "record-ignored";
    }
    // Reached only by a value that matches no enumerator, such as an out-of-range cast; it reads
    // as "refused".
    return "refused";
}

// Status stays Succeeded and cause stays at its Internal default, which has no meaning for a
// success; details stay empty.
Outcome Outcome::success(std::string message) {
    Outcome outcome;
    outcome.message = std::move(message);
    return outcome;
}

Outcome Outcome::failed(Cause cause, std::string message, std::string details) {
    Outcome outcome;
    // Declined and Cancelled give their own statuses and every other cause gives Failed. The cause
    // itself is stored in all three cases.
    outcome.status = cause == Cause::Declined    ? Status::Declined
                     : cause == Cause::Cancelled ? Status::Cancelled
                                                 : Status::Failed;
    outcome.cause = cause;
    outcome.message = std::move(message);
    outcome.details = std::move(details);
    return outcome;
}

std::string Outcome::fullText() const {
    // Message "Install failed." with details "disk full" gives "Install failed. (disk full)"; with
    // no details, the message alone.
    return details.empty() ? message : message + " (" + details + ")";
}

// Takes the failure's cause, message and details over unchanged, so its status follows the same
// mapping as failed.
Outcome Outcome::from(const Failure& failure) {
    return failed(failure.cause(), failure.message(), failure.details());
}

}  // namespace plugwell
