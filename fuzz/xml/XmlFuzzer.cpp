// libFuzzer over the XML readers: catalogue files, extension manifests and install descriptors.
// The first byte picks the reader; the rest is the file's content.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/HostCatalogue.h"
#include "install/Planner.h"
#include "platform/Failure.h"
#include "platform/TemporaryFolder.h"

namespace {

using namespace plugwell;
namespace fs = std::filesystem;

struct Machine {
    Machine() : root(fs::temp_directory_path()), folders(WellKnownFolders::forRoot(root.path())) {
        fs::create_directories(folders.catalogueFolder());
        fs::create_directories(folders.extensionsFolder() / "fuzzed" / "CSXS");
        fs::create_directories(root.path() / "pkg");
        // A payload file in the folder where the fuzzed descriptor is written.
        std::ofstream(root.path() / "pkg" / "file.txt") << "payload";
        // A fixed, well-formed host file beside the fuzzed one, so the catalogue reader always
        // meets one known entry next to the input.
        std::ofstream(folders.catalogueFolder() / "host.xml")
            << "<C><Payload><Data key=\"SAPCode\">PHXS</Data></Payload><Other><Data key=\"DisplayName\">PS"
               "</Data><Data key=\"Specifier\">Photoshop-1</Data></Other></C>";
    }
    TemporaryFolder root;
    WellKnownFolders folders;
};

void write(const fs::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once per process and shared by every input, so each run rewrites the same files in
    // place and the fixed host file stays beside whatever the last input left.
    static Machine machine;
    // An empty input has no selector byte, and reading data[0] would go out of range.
    if (size == 0) {
        return 0;
    }
    const WellKnownFolders& folders = machine.folders;
    // The first byte modulo 3 picks the reader, and the other size - 1 bytes (possibly none) are
    // the file; for example, 0x05 gives 5 % 3 = 2, the descriptor branch.
    switch (data[0] % 3) {
        case 0:
            write(folders.catalogueFolder() / "fuzzed.xml", data + 1, size - 1);
            // Reads the catalogue twice, once with an empty second argument and once with a named
            // one.
            readHostCatalogue(folders, "");
            readHostCatalogue(folders, "photoshop");
            break;
        case 1:
            write(folders.extensionsFolder() / "fuzzed" / "CSXS" / "manifest.xml", data + 1, size - 1);
            readExtensionCatalogue(folders);
            break;
        default: {
            const fs::path descriptor = machine.root.path() / "pkg" / "fuzzed.mxi";
            write(descriptor, data + 1, size - 1);
            // A fresh workspace for each input, made under the shared root.
            TemporaryFolder workspace(machine.root.path());
            // Declared outside the try, so any approvals added before a Failure are still read
            // below.
            InstallPlan plan;
            try {
                Planner planner(folders, Scope::System, workspace.path(), plan);
                planner.planDescriptor(descriptor);
                planner.finish();
            } catch (const Failure&) {
                // Broken descriptors end in the core's one error type, with a message; any other
                // exception escapes and is a finding.
            }
            // Touch every text the information dialog would show.
            for (const DescriptorApproval& approval : plan.approvals) {
                const ExtensionDetails& details = approval.details;
                // The volatile store makes the sum really happen, so each string's size is
                // actually read.
                volatile std::size_t sink = details.title.size() + details.author.size() +
                                            details.description.size() + details.licenseText.size();
                (void)sink;
            }
            break;
        }
    }
    return 0;
}
