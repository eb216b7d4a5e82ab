#pragma once

#include <filesystem>
#include <string>

namespace plugwell {

// A new private folder (mode 0700) made with mkdtemp, removed with everything in it when the
// object goes. No other user can enter it, so nothing placed in it can be swapped before a
// privileged script reads it. An interrupted process removes it too (see InterruptCleanup).
class TemporaryFolder {
public:
    // Throws std::filesystem::filesystem_error when the folder cannot be made.
    explicit TemporaryFolder(const std::filesystem::path& parent, const std::string& prefix = "plugwell-");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // A new, empty, private child folder with a name of its own.
    std::filesystem::path newFolder();
    // Removes everything in the folder; the folder itself stays. Never throws.
    void clear() noexcept;

private:
    std::filesystem::path m_path;
    unsigned m_children = 0;
    int m_interruptToken = 0;
};

}  // namespace plugwell
