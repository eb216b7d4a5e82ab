#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace plugwell {

// Why something failed. Front ends choose what to show by this, never by reading a message; the
// names are stable because scripts read them in JSON.
enum class Cause {
    DamagedArchive,      // not a readable ZIP, or an entry fails its checks
    NotAnExtension,      // readable, but no manifest with a bundle id
    BadPackage,          // a manifest, descriptor or license that cannot be read, or is too large
    OutsideConfinement,  // a name or destination that would leave its folder
    NothingToInstall,    // every entry was skipped on this machine
    NoExtensionsFolder,  // the shared extensions folder is missing
    NotFound,            // a file or folder that should be there is not
    NoSpace,             // the disk is full, or would be
    PermissionDenied,    // the system refused a change
    CommandFailed,       // the privileged script failed
    Unverified,          // what was put in place does not match what was meant
    Refused,             // a check's verdict forbids going ahead
    NeedsConfirmation,   // a question that only the user, or the option that answers it, can settle
    Declined,            // the user said no in a dialog or at a prompt
    Cancelled,           // the user or a signal stopped it
    NameTooLong,         // a name or path longer than the file system allows
    FileSystem,          // any other failure of the file system
    Internal,            // a programming error: a fault of ours, never a verdict on the input
};

// "damaged-archive", "not-an-extension", ...
std::string_view causeName(Cause cause);

// The one exception the core raises. `what()` is the message in plain words, naming what failed;
// `details()` is the system's own text (strerror, a reader's code message), kept apart so a front
// end can show it as details or leave it out.
class Failure : public std::runtime_error {
public:
    Failure(Cause cause, const std::string& message, std::string details = {});

    Cause cause() const { return m_cause; }
    std::string message() const { return what(); }
    const std::string& details() const { return m_details; }

private:
    Cause m_cause;
    std::string m_details;
};

// The cause of an errno value: ENOSPC no space, EACCES/EPERM/EROFS permission, ENOENT not found,
// anything else a file-system failure.
Cause causeOfErrno(int error);

// Any exception as a Failure: a Failure as it is, a system or file-system error by its errno, and
// anything else (a fault of ours) as Internal with its text as details.
Failure failureOf(const std::exception& error);

}  // namespace plugwell
