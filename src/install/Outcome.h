#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Compatibility.h"
#include "platform/Failure.h"

namespace plugwell {

// What a warning is about. The names are stable for scripts ("downgrade", "skipped-entries", ...).
enum class WarningCode {
    Refused,           // the check refuses the package; the message says why
    Cancelled,         // the check was cancelled
    Tampered,          // a signature whose files were changed
    Invalid,           // a signature that does not verify
    Downgrade,         // an older version replaces a newer one
    NoCompatibleHost,  // no installed host fits
    Expired,           // a certificate that expired, without a timestamp
    VendorId,          // a bundle id of the host vendor
    ReplacesOther,     // a folder that holds another extension would be replaced
    Reinstall,         // the same version again
    Unsigned,          // no signature: hosts load it only in debug mode
    SkippedEntries,    // descriptor entries that install nothing here
    BackupLeft,        // an earlier copy that could not be deleted
    SignerChanged,     // a validly signed installed copy is replaced by an unsigned or other signer's one
    RunnerFailed,      // the command runner reported a failure, yet everything is in place and verified
    Interrupted,       // what an install stopped half-way left was finished or undone
    KeptChanged,       // a removal kept items the install placed that were changed since
    RecordIgnored,     // an install record that cannot be used was ignored
};
std::string_view warningCodeName(WarningCode code);

// Something the user should know about a package or an install that went ahead: plain words, and
// the system's own text kept apart.
struct Warning {
    WarningCode code = WarningCode::Refused;
    std::string message;
    std::string details{};
};

// How an install or a removal ended, told to the user by the front end.
struct Outcome {
    enum class Status {
        Succeeded,  // installed, or removed
        Declined,   // the user declined in the information or license dialog
        Cancelled,  // the administrator authentication was cancelled or refused, or the user stopped it
        Failed,     // `cause` says why, `message` says what in plain words, naming the folder
    };
    Status status = Status::Succeeded;
    Cause cause = Cause::Internal;                 // meaningful unless succeeded
    std::string message;                           // plain words
    std::string details;                           // the system's own text, may be empty
    std::vector<std::filesystem::path> installed;  // folders and files the install put in place
    std::vector<Warning> warnings;                 // a success with warnings is still a success
    // What a successful install did to the installed copy (of its first extension): New, Upgrade,
    // Reinstall, Downgrade, Repair, or None when nothing needed doing. None for other outcomes.
    std::optional<VersionChange> change;

    static Outcome success(std::string message);
    // Declined and Cancelled causes give those statuses; every other cause is a failure.
    static Outcome failed(Cause cause, std::string message, std::string details = {});
    static Outcome from(const Failure& failure);
    bool succeeded() const { return status == Status::Succeeded; }
    // The message with the system's text after it in parentheses, for a terminal or a log.
    std::string fullText() const;
};

}  // namespace plugwell
