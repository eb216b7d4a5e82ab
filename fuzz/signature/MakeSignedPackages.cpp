// Writes signed packages made here and now, for the signature fuzzer: FOLDER/packages/*.zxp and
// their signature files as seeds, FOLDER/seeds/*.xml. One is signed with a certificate that is
// current, one with a certificate that has expired. Signing needs the xmlsec1 tool; without it
// nothing is made and the fuzzer takes the real-world packages alone.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SigningKit.h"
#include "ZipWriter.h"

namespace fs = std::filesystem;
using plugwell::test::SigningKit;
using plugwell::test::writeFile;

namespace plugwell::test {

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace plugwell::test

namespace {

void makePackage(const fs::path& out, const fs::path& work, const std::string& name, int fromDays,
                 int toDays) {
    const fs::path folder = work / name;
    writeFile(folder / "mimetype", "application/vnd.adobe.air-ucf-package+zip");
    writeFile(folder / "CSXS" / "manifest.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest Version=\"7.0\" "
              "ExtensionBundleId=\"com.example." +
                  name +
                  "\" ExtensionBundleVersion=\"1.0.0\">\n<ExecutionEnvironment><HostList><Host "
                  "Name=\"PHXS\" Version=\"[20.0,99.9]\"/></HostList></ExecutionEnvironment>\n"
                  "</ExtensionManifest>\n");
    writeFile(folder / "index.html",
              "<!DOCTYPE html><html><body><script src=\"js/main.js\"></script></body></html>\n");
    writeFile(folder / "js" / "main.js", "console.log('panel');\n");
    writeFile(folder / "css" / "panel style.css", "body { margin: 0; }\n");
    SigningKit(work, "Example " + name, fromDays, toDays).sign(folder);

    plugwell::test::ZipWriter zip;
    zip.addStored("mimetype", plugwell::test::readFile(folder / "mimetype"));
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_regular_file() && relative != "mimetype") {
            zip.addDeflated(relative, plugwell::test::readFile(entry.path()));
        }
    }
    zip.write(out / "packages" / (name + ".zxp"));
    fs::copy_file(folder / "META-INF" / "signatures.xml", out / "seeds" / (name + ".xml"),
                  fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_signature_seeds FOLDER\n");
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out / "packages");
    fs::create_directories(out / "seeds");
    if (!SigningKit::toolAvailable()) {
        std::fprintf(stderr, "fuzz_signature_seeds: no xmlsec1 tool, no packages made\n");
        return 0;
    }
    const fs::path work = out / "work";
    fs::create_directories(work);
    makePackage(out, work, "current", -1, 3650);
    makePackage(out, work, "expired", -3650, -1);
    fs::remove_all(work);
    return 0;
}
