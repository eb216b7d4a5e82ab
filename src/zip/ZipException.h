#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace plugwell::PKZip {

// The reader's error codes.
inline constexpr int kNotZipped = -200;
inline constexpr int kEntryCorrupt = -201;
inline constexpr int kNoMoreEntries = -202;
inline constexpr int kUnsupportedMethod = -203;
inline constexpr int kVerificationFailed = -204;
inline constexpr int kIllegalFileName = -205;
// Damage like -204: an entry decodes to more than its header declares.
inline constexpr int kEntryTooLarge = -209;

// The fixed message of an error code, in UTF-8; "Unknown error." for codes outside the table.
std::string FormatError(std::int64_t code);

class ZipException : public std::runtime_error {
public:
    explicit ZipException(int code);

    const int ErrorNumber;
    const std::string Message;
};

}  // namespace plugwell::PKZip
