#include "platform/Failure.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace plugwell {

std::string_view causeName(Cause cause) {
    switch (cause) {
        case Cause::DamagedArchive:
            return "damaged-archive";
        case Cause::NotAnExtension:
            return "not-an-extension";
        case Cause::BadPackage:
            return "bad-package";
        case Cause::OutsideConfinement:
            return "outside-confinement";
        case Cause::NothingToInstall:
            return "nothing-to-install";
        case Cause::NoExtensionsFolder:
            return "no-extensions-folder";
        case Cause::NotFound:
            return "not-found";
        case Cause::NoSpace:
            return "no-space";
        case Cause::PermissionDenied:
            return "permission-denied";
        case Cause::CommandFailed:
            return "command-failed";
        case Cause::Unverified:
            return "unverified";
        case Cause::Refused:
            return "refused";
        case Cause::NeedsConfirmation:
            return "needs-confirmation";
        case Cause::Declined:
            return "declined";
        case Cause::Cancelled:
            return "cancelled";
        case Cause::NameTooLong:
            return "name-too-long";
        case Cause::FileSystem:
            return "file-system";
        case Cause::Internal:
            return "internal";
    }
    return "internal";
}

Failure::Failure(Cause cause, const std::string& message, std::string details)
    : std::runtime_error(message), m_cause(cause), m_details(std::move(details)) {}

Cause causeOfErrno(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return Cause::NoSpace;
        case EACCES:
        case EPERM:
        case EROFS:
            return Cause::PermissionDenied;
        case ENOENT:
        case ENOTDIR:
            return Cause::NotFound;
        case ENAMETOOLONG:
            return Cause::NameTooLong;
        default:
            return Cause::FileSystem;
    }
}

Failure failureOf(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
        return *failure;
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // filesystem_error is a system_error too; its text names the paths.
        return Failure(causeOfErrno(system->code().value()), system->code().message(), system->what());
    }
    return Failure(Cause::Internal, "Something went wrong inside Plugwell.", error.what());
}

}  // namespace plugwell
