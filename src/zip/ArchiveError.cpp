#include "zip/ArchiveError.h"

namespace plugwell {

ArchiveError::ArchiveError(int code, const std::string& message)
    : std::runtime_error(message), ErrorNumber(code), Message(what()) {}

}  // namespace plugwell
