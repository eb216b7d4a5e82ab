#include "InstallFixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Sandbox.h"

namespace plugwell::test {
namespace fs = std::filesystem;

std::string xmlAttribute(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\n':
                escaped += "&#10;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string fileEntry(const std::optional<std::string>& type, const std::string& source,
                      const std::string& destination, const std::string& products) {
    std::string xml = "    <file";
    if (type) {
        xml += " file-type=\"" + xmlAttribute(*type) + "\"";
    }
    xml += " source=\"" + xmlAttribute(source) + "\"";
    if (!destination.empty()) {
        xml += " destination=\"" + xmlAttribute(destination) + "\"";
    }
    if (!products.empty()) {
        xml += " products=\"" + xmlAttribute(products) + "\"";
    }
    return xml + "/>\n";
}

std::string descriptorXml(const std::string& files, const std::string& license,
                          const std::string& filesAttributes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<macromedia-extension id=\"com.example.suite\" name=\"Suite\" version=\"2.1\">\n"
           "  <author name=\"Example Co\"/>\n"
           "  <description><![CDATA[A suite of tools.]]></description>\n"
           "  <license-agreement>" +
           license +
           "</license-agreement>\n"
           "  <files" +
           filesAttributes + ">\n" + files +
           "  </files>\n"
           "</macromedia-extension>\n";
}

WellKnownFolders sandboxFolders(const Sandbox& box) {
    WellKnownFolders folders = box.folders();
    folders.temporary = box.root() / "tmp";
    fs::create_directories(folders.temporary);
    fs::create_directories(folders.extensionsFolder());
    return folders;
}

ZipWriter cepPackage(const std::string& marker,
                     const std::vector<std::pair<std::string, std::string>>& extra) {
    ZipWriter zip;
    zip.addDirectory("CSXS/");
    zip.addDeflated("CSXS/manifest.xml",
                    manifestXml("com.example." + marker, marker, "1.0", {{"PHXS", "[20,99]"}}));
    zip.addDeflated("index.html", marker);
    for (const auto& [name, content] : extra) {
        zip.addDeflated(name, content);
    }
    return zip;
}

std::vector<std::string> lines(const CommandScript& script) {
    std::vector<std::string> result;
    for (const Command& command : script.commands()) {
        std::string line = command.program;
        for (const std::string& argument : command.arguments) {
            line += ' ' + argument;
        }
        result.push_back(line);
    }
    return result;
}

std::vector<std::string> snapshot(const fs::path& root, const fs::path& skip) {
    std::vector<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const fs::path& path = it->path();
        if (!skip.empty() && path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        std::string entry = fs::relative(path, root).string();
        if (it->is_symlink()) {
            entry += " -> " + fs::read_symlink(path).string();
        } else if (it->is_regular_file()) {
            entry += " = " + readFile(path);
        }
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool settlesTo(const fs::path& folder, const std::vector<std::string>& kept) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> wanted = kept;
        std::sort(wanted.begin(), wanted.end());
        if (names == wanted) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::int64_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace plugwell::test
