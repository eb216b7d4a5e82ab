#pragma once

#include <filesystem>
#include <string>

#include "platform/Directory.h"

namespace plugwell {

// A new version of a property list, written beside the file but not yet in its place. swapIn()
// moves the old file aside and the new one in; commit() then drops the old one. Dropped after
// swapIn() without commit(), it puts the old file back (or removes a file that was new), so that
// several lists can be switched together or not at all.
class PropertyListReplacement {
public:
    PropertyListReplacement(Directory folder, std::string name, std::string temporary, bool replacesFile,
                            std::filesystem::path shown);
    ~PropertyListReplacement();
    PropertyListReplacement(PropertyListReplacement&& other) noexcept;
    PropertyListReplacement& operator=(PropertyListReplacement&&) = delete;
    PropertyListReplacement(const PropertyListReplacement&) = delete;
    PropertyListReplacement& operator=(const PropertyListReplacement&) = delete;

    // Throws naming the file when it cannot be put in place; then the old file is where it was.
    void swapIn();
    void commit();

private:
    void putBack() noexcept;

    Directory m_folder;
    std::string m_name;
    std::string m_temporary;
    std::string m_previous;
    std::filesystem::path m_shown;
    bool m_replacesFile = false;
    bool m_swapped = false;
    bool m_done = false;
};

}  // namespace plugwell
