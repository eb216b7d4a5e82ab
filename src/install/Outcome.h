#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plugwell {

// Something the user should know about an install that went ahead; `code` is stable for scripts
// (downgrade, reinstall, skipped-entries, backup-left, ...).
struct Warning {
    std::string code;
    std::string message;
};

// How an install or a removal ended, told to the user by the front end.
struct Outcome {
    enum class Status {
        Succeeded,  // installed, or removed
        Declined,   // the user declined in the information or license dialog
        Cancelled,  // the administrator authentication was cancelled or refused
        Failed,     // the script or the file system failed; `message` says what, naming the folder
    };
    Status status = Status::Succeeded;
    std::string message;
    std::vector<std::filesystem::path> installed;  // folders and files the install put in place
    std::vector<Warning> warnings;                 // a success with warnings is still a success
    std::vector<std::string> details;              // one line per extension: name, version, change

    static Outcome of(Status status, std::string message) {
        Outcome outcome;
        outcome.status = status;
        outcome.message = std::move(message);
        return outcome;
    }
    bool succeeded() const { return status == Status::Succeeded; }
};

// Removal tells its outcome through this; the GUI shows the message dialog.
class RemovalReporter {
public:
    virtual ~RemovalReporter() = default;
    virtual void report(const Outcome& outcome) = 0;
};

}  // namespace plugwell
