// libFuzzer over the XML readers: catalogue files, extension manifests and install descriptors.
// The first byte picks the reader; the rest is the file's content.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "install/AdobeExtensionManager.h"
#include "platform/TemporaryFolder.h"

namespace {

using namespace plugwell;
namespace fs = std::filesystem;

class Approving : public InstallPrompter {
public:
    bool Approve(ExtensionDetails& details) override {
        // Touch every text the dialog would show.
        volatile std::size_t sink = details.title.size() + details.author.size() +
                                    details.description.size() + details.licenseText.size();
        (void)sink;
        return true;
    }
};

struct Machine {
    Machine() : root(fs::temp_directory_path()), manager(WellKnownFolders::forRoot(root.path())) {
        fs::create_directories(manager.folders().catalogueFolder());
        fs::create_directories(manager.folders().extensionsFolder() / "fuzzed" / "CSXS");
        fs::create_directories(root.path() / "pkg");
        std::ofstream(root.path() / "pkg" / "file.txt") << "payload";
        std::ofstream(manager.folders().catalogueFolder() / "host.xml")
            << "<C><Payload><Data key=\"SAPCode\">PHXS</Data></Payload><Other><Data key=\"DisplayName\">PS"
               "</Data><Data key=\"Specifier\">Photoshop-1</Data></Other></C>";
    }
    TemporaryFolder root;
    AdobeExtensionManager manager;
};

void write(const fs::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Machine machine;
    if (size == 0) {
        return 0;
    }
    const WellKnownFolders& folders = machine.manager.folders();
    switch (data[0] % 3) {
        case 0:
            write(folders.catalogueFolder() / "fuzzed.xml", data + 1, size - 1);
            machine.manager.GetApplications("");
            machine.manager.GetApplications("photoshop");
            break;
        case 1:
            write(folders.extensionsFolder() / "fuzzed" / "CSXS" / "manifest.xml", data + 1, size - 1);
            machine.manager.GetExtensions();
            break;
        default: {
            const fs::path descriptor = machine.root.path() / "pkg" / "fuzzed.mxi";
            write(descriptor, data + 1, size - 1);
            Approving prompter;
            TemporaryFolder workspace(machine.root.path());
            InstallSession session(prompter, workspace);
            try {
                machine.manager.processMXI(descriptor, session);
            } catch (const std::exception&) {
                // Broken descriptors end in an error with a message; anything else is a finding.
            }
            break;
        }
    }
    return 0;
}
