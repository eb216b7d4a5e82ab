#pragma once

#include <string>

#include "platform/Failure.h"

namespace plugwell {

// An archive that could not be read: the ZIP reader's code or zlib's result, with its fixed
// message. ZipException and zlibException both derive from it, so a caller catches once. Every
// reader code means the same thing to a user, a damaged package, so this is the one place where
// a reader's code becomes a cause.
class ArchiveError : public Failure {
public:
    ArchiveError(int code, const std::string& message);

    int errorNumber() const { return m_errorNumber; }

private:
    int m_errorNumber;
};

}  // namespace plugwell
