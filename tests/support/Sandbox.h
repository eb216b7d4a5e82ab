#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/WellKnownFolders.h"

namespace plugwell::test {

// A throwaway folder laid out like a Mac, removed when the test ends.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    WellKnownFolders folders() const { return WellKnownFolders::forRoot(m_root); }

    // Writes a file (creating its folders) relative to the root; returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& content) const;
    // A catalogue file in Library/Application Support/Adobe/PCF.
    std::filesystem::path addHost(const std::string& fileName, const std::string& code,
                                  const std::string& name, const std::string& version,
                                  const std::string& specifier) const;
    // An extension folder with CSXS/manifest.xml in the shared extensions folder.
    std::filesystem::path addExtension(const std::string& folder, const std::string& manifest) const;
    // The same in the extensions folder of a scope.
    std::filesystem::path addExtension(const std::string& folder, const std::string& manifest,
                                       ExtensionScope scope) const;
    std::filesystem::path extensionsFolder() const { return folders().extensionsFolder(); }
    std::filesystem::path userExtensionsFolder() const { return folders().userExtensionsFolder(); }

private:
    std::filesystem::path m_root;
};

// A catalogue file's XML; empty arguments leave the element out.
std::string catalogueXml(const std::string& code, const std::string& name, const std::string& version,
                         const std::string& specifier);
// A manifest's XML with one Host element per (code, version range).
std::string manifestXml(const std::string& id, const std::string& name, const std::string& version,
                        const std::vector<std::pair<std::string, std::string>>& hosts);

// Reads a whole file.
std::string readFile(const std::filesystem::path& file);

}  // namespace plugwell::test
