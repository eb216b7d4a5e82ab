#include "Sandbox.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>

namespace plugwell::test {
namespace fs = std::filesystem;

Sandbox::Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "plugwell-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a sandbox folder");
    }
    m_root = pattern;
}

Sandbox::~Sandbox() {
    std::error_code error;
    // Tests may leave read-only folders behind; make them writable so the cleanup succeeds.
    for (auto it = fs::recursive_directory_iterator(m_root, error); !error && it != fs::end(it); it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::remove_all(m_root, error);
}

fs::path Sandbox::write(const fs::path& relative, const std::string& content) const {
    const fs::path file = m_root / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

fs::path Sandbox::addHost(const std::string& fileName, const std::string& code, const std::string& name,
                          const std::string& version, const std::string& specifier) const {
    const fs::path relative = fs::relative(folders().catalogueFolder(), m_root) / fileName;
    return write(relative, catalogueXml(code, name, version, specifier));
}

fs::path Sandbox::addExtension(const std::string& folder, const std::string& manifest) const {
    return addExtension(folder, manifest, ExtensionScope::System);
}

fs::path Sandbox::addExtension(const std::string& folder, const std::string& manifest,
                               ExtensionScope scope) const {
    const fs::path relative = fs::relative(folders().extensionsFolder(scope), m_root) / folder;
    write(relative / "CSXS" / "manifest.xml", manifest);
    return m_root / relative;
}

std::string catalogueXml(const std::string& code, const std::string& name, const std::string& version,
                         const std::string& specifier) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Configuration>\n  <Payload>\n";
    if (!code.empty()) xml << "    <Data key=\"SAPCode\">" << code << "</Data>\n";
    if (!version.empty()) xml << "    <Data key=\"ProductVersion\">" << version << "</Data>\n";
    xml << "  </Payload>\n  <Other>\n";
    if (!name.empty()) xml << "    <Data key=\"DisplayName\">" << name << "</Data>\n";
    if (!specifier.empty()) xml << "    <Data key=\"Specifier\">" << specifier << "</Data>\n";
    xml << "  </Other>\n</Configuration>\n";
    return xml.str();
}

std::string manifestXml(const std::string& id, const std::string& name, const std::string& version,
                        const std::vector<std::pair<std::string, std::string>>& hosts) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"" << id
        << "\" ExtensionBundleName=\"" << name << "\" ExtensionBundleVersion=\"" << version << "\">\n"
        << "  <ExecutionEnvironment>\n    <HostList>\n";
    for (const auto& [code, range] : hosts) {
        xml << "      <Host Name=\"" << code << "\" Version=\"" << range << "\"/>\n";
    }
    xml << "    </HostList>\n  </ExecutionEnvironment>\n</ExtensionManifest>\n";
    return xml.str();
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace plugwell::test
