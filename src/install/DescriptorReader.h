#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plugwell {

// One <file> element of an install descriptor, its attributes as written.
struct DescriptorFile {
    std::string fileType;  // "" when the element names none
    std::string source;
    std::string destination;
    std::string products;
};

// What an install descriptor (.mxi) says.
struct InstallDescriptor {
    std::string id;
    std::string name;
    std::string version;
    std::string author;
    std::string description;
    std::string licenseText;
    std::string defaultFileType;
    std::vector<DescriptorFile> files;
    // Why the descriptor cannot be installed from, naming the first part it lacks (an <author>,
    // <description>, <license-agreement> or <files> element, or their text); empty when complete.
    std::string missing;
};

// Reads a descriptor from its text or its file; `fileName` names it in `missing`. Throws
// std::runtime_error with the parser's description when the XML is not well-formed.
InstallDescriptor readDescriptor(std::string_view text, const std::string& fileName);
InstallDescriptor readDescriptorFile(const std::filesystem::path& file);

}  // namespace plugwell
