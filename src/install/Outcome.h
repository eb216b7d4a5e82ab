#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plugwell {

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
