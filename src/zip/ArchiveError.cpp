#include "zip/ArchiveError.h"

namespace plugwell {

ArchiveError::ArchiveError(int code, const std::string& message)
    : Failure(Cause::DamagedArchive, message), m_errorNumber(code) {}

}  // namespace plugwell
