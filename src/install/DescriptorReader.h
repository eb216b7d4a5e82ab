#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plugwell {

// The largest descriptor file, and the largest license text, that is read: a license of hundreds
// of megabytes compresses to a few hundred kilobytes and would stall or crash whoever shows it.
inline constexpr std::uintmax_t kMaxDescriptorBytes = std::uintmax_t{1024} * 1024;

// One <file> element of an install descriptor, its attributes as written.
struct DescriptorFile {
    std::string fileType;  // "" when the element names none
    std::string source;
    std::string destination;
    std::string products;
    std::string platform;  // "mac", "win" or "" (both)
};

// What an install descriptor (.mxi) says.
struct InstallDescriptor {
    std::string id;
    std::string name;
    std::string version;
    std::string author;
    std::string description;  // "" when absent or empty
    std::string licenseText;  // "" when absent or empty: nothing to approve
    std::string defaultFileType;
    std::vector<DescriptorFile> files;
    // Why the descriptor cannot be installed from, naming the first part it lacks (an <author> or
    // <files> element); empty when complete.
    std::string missing;
};

// Reads a descriptor from its text or its file; `fileName` names it in messages. Throws
// std::runtime_error with the parser's description when the XML is not well-formed, and with
// plain words naming the descriptor when it or its license is larger than kMaxDescriptorBytes.
InstallDescriptor readDescriptor(std::string_view text, const std::string& fileName);
InstallDescriptor readDescriptorFile(const std::filesystem::path& file);

// How one <file> entry is installed.
struct EntryKind {
    enum class Kind { Csxs, Ordinary, Skipped };
    Kind kind = Kind::Ordinary;
    std::string skipReason;  // for Skipped: why, in plain words
};

// The entry's type (its own, else the descriptor's default, else "ordinary"; any letter case).
// "plugin" entries are copied like "ordinary" ones; entries for Windows only, and entries of a
// type that is not installed, are Skipped with the reason.
EntryKind entryKind(const DescriptorFile& file, const std::string& defaultFileType);

}  // namespace plugwell
