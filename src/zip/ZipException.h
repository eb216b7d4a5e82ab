#pragma once

#include <cstdint>
#include <string>

#include "zip/ArchiveError.h"

namespace plugwell::PKZip {

// The reader's error codes; None while no error has happened.
enum class ReaderCode : int {
    None = 0,
    NotZipped = -200,
    EntryCorrupt = -201,
    NoMoreEntries = -202,
    UnsupportedMethod = -203,
    VerificationFailed = -204,
    IllegalFileName = -205,
    // Damage like VerificationFailed: an entry decodes to more than its header declares.
    EntryLargerThanDeclared = -209,
};

// The fixed message of an error code, in UTF-8; "Unknown error." for codes outside the table.
std::string formatError(std::int64_t code);
inline std::string formatError(ReaderCode code) {
    return formatError(static_cast<std::int64_t>(code));
}

// Messages for damage in a ZIP64 record. It keeps the code the same damage in the classic
// record gets: -200 for the end records and the directory, -201 for a local header.
inline constexpr const char* kDamagedZip64End = "The archive's ZIP64 end record is damaged.";
inline constexpr const char* kDamagedZip64Directory = "The archive's ZIP64 directory record is damaged.";
inline constexpr const char* kDamagedZip64Entry = "The archive entry's ZIP64 record is damaged.";

class ZipException : public ArchiveError {
public:
    explicit ZipException(ReaderCode code);
    // The code with a message that tells more than the code's fixed one.
    ZipException(ReaderCode code, const std::string& message);

    ReaderCode code() const { return static_cast<ReaderCode>(errorNumber()); }
};

}  // namespace plugwell::PKZip
