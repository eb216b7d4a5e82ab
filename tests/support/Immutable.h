#pragma once

#include <filesystem>

namespace plugwell::test {

// The immutable flag, which even root cannot get past: the stand-in for a locked file. Cleared
// again when the guard goes, wherever the install moved the item meanwhile.
class Immutable {
public:
    // False when the process or the file system cannot set the flag.
    static bool set(const std::filesystem::path& item, bool on);
    explicit Immutable(std::filesystem::path within) : m_within(std::move(within)) {}
    ~Immutable();
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

private:
    std::filesystem::path m_within;
};

}  // namespace plugwell::test
