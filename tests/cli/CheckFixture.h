#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "Sandbox.h"
#include "ZipWriter.h"
#include "platform/TemporaryFolder.h"

// What the tests of the check command share.
namespace plugwell::test {

// A plain package: a manifest and a page.
inline ZipWriter plainPackage(const std::string& manifest) {
    ZipWriter zip;
    zip.addDirectory("CSXS/");
    zip.addDeflated("CSXS/manifest.xml", manifest);
    zip.addDeflated("index.html", "<html></html>");
    return zip;
}

// The exit status check gives for a verdict: scripts read the verdict from it alone.
inline int verdictStatus(const std::string& verdict) {
    return verdict == "install" ? 0 : verdict == "ask" ? 4 : 5;
}

// A machine with Photoshop 25.0.1 (code PHXS) and Illustrator 28.0, and an empty extensions folder.
class CheckCommandTest : public ::testing::Test {
protected:
    CheckCommandTest() {
        m_box.addHost("ps.xml", "PHXS", "Adobe Photoshop 2024", "25.0.1", "Photoshop-2024-mac");
        m_box.addHost("ai.xml", "ILST", "Adobe Illustrator 2024", "28.0", "Illustrator-2024-mac");
        std::filesystem::create_directories(m_box.extensionsFolder());
    }

    CliRun check(const std::filesystem::path& package, bool json = true) {
        std::vector<std::string> arguments = {"--root", m_box.root().string(), "check", package.string()};
        if (json) {
            arguments.push_back("--json");
        }
        return runCli(arguments);
    }

    // Files under the root, to show that a check changes nothing.
    std::vector<std::filesystem::path> tree() const {
        std::vector<std::filesystem::path> items;
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::recursive_directory_iterator(m_box.root())) {
            items.push_back(entry.path());
        }
        std::sort(items.begin(), items.end());
        return items;
    }

    Sandbox m_box;
    TemporaryFolder m_packages{std::filesystem::temp_directory_path()};
};

}  // namespace plugwell::test
