/*
 * Maps the reader's error codes to fixed English messages and builds ZipException from a code,
 * with either that fixed message or one the caller gives. The code becomes ArchiveError's number,
 * which code() casts back to a ReaderCode.
 */
#include "zip/ZipException.h"

namespace plugwell::PKZip {

// Codes -206 to -208 have messages but no ReaderCode name; any other code gives "Unknown error.".
std::string formatError(std::int64_t code) {
    switch (code) {
        case -200:
            return "The archive is not zipped.";
        case -201:
            return "The archive entry is corrupt.";
        case -202:
            return "The archive contains no further entries.";
        case -203:
            return "The archive entry uses an unsupported compression algorithm.";
        case -204:
            return "The archive entry failed verification.";
        case -205:
            return "The archive entry has an illegal file name.";
        case -206:
            return "The file is too large for the zip archive format.";
        case -207:
            // "perfomed" as the message has always read; scripts match it.
            return "This operation cannot be perfomed on an unbounded memory block.";
        case -208:
            return "The file or path name is too long for the zip archive format.";
        case -209:
            return "The archive entry is larger than it claims.";
        default:
            return "Unknown error.";
    }
}

// Uses the ReaderCode overload of formatError, which widens the code to 64 bits.
ZipException::ZipException(ReaderCode code) : ArchiveError(static_cast<int>(code), formatError(code)) {}

ZipException::ZipException(ReaderCode code, const std::string& message)
    : ArchiveError(static_cast<int>(code), message) {}

}  // namespace plugwell::PKZip
