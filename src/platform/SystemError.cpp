#include "platform/SystemError.h"

#include <system_error>

namespace plugwell {

void throwSystemError(const std::string& what, int error) {
    throw std::system_error(error, std::generic_category(), what);
}

void throwSystemError(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace plugwell
