#pragma once

// Shared by the POSIX backend of the file types; nothing outside platform/ includes it.

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/FileInfo.h"

namespace plugwell::posix {

// The error errno holds now.
inline std::error_code lastError() {
    return {errno, std::generic_category()};
}

inline std::error_code errorOf(int value) {
    return {value, std::generic_category()};
}

// Calls `call` again for as long as a signal interrupts it.
template <typename Call>
auto retryInterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

FileInfo infoOf(const struct stat& status);
// What an open descriptor refers to; none, with `error` set, when it cannot be examined.
std::optional<FileInfo> infoOfDescriptor(int fd, std::error_code& error);

}  // namespace plugwell::posix
