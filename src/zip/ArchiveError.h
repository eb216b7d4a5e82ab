#pragma once

#include <stdexcept>
#include <string>

namespace plugwell {

// An archive that could not be read: the ZIP reader's code or zlib's result, with its fixed
// message. ZipException and zlibException both derive from it, so a caller catches once.
class ArchiveError : public std::runtime_error {
public:
    ArchiveError(int code, const std::string& message);

    const int ErrorNumber;
    const std::string Message;
};

}  // namespace plugwell
