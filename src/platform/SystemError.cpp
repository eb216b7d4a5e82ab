#include "platform/SystemError.h"

#include <system_error>

#include "platform/Failure.h"

namespace plugwell {

void throwSystemError(const std::string& what, int error) {
    const std::string text = std::generic_category().message(error);
    throw Failure(causeOfErrno(error), what + ": " + text, text);
}

void throwSystemError(const std::string& what, const std::filesystem::path& path, int error) {
    const std::string text = std::generic_category().message(error);
    throw Failure(causeOfErrno(error), what + " \"" + path.string() + "\": " + text, text);
}

void throwSystemError(const std::string& what, const std::filesystem::path& path,
                      const std::error_code& error) {
    throwSystemError(what, path, error.default_error_condition().value());
}

}  // namespace plugwell
