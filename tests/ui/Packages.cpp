#include "Packages.h"

#include <fstream>

#include "Sandbox.h"
#include "ZipWriter.h"

namespace plugwell::test {

std::string plainPackage(const std::string& marker) {
    ZipWriter zip;
    zip.addDirectory("CSXS/");
    zip.addDeflated("CSXS/manifest.xml",
                    manifestXml("com.example." + marker, marker, "1.0", {{"PHXS", "[20,99]"}}));
    zip.addDeflated("index.html", marker);
    return toString(zip.bytes());
}

std::string descriptorPackage(const std::string& license) {
    ZipWriter zip;
    zip.addDeflated("Suite.mxi",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<macromedia-extension id=\"com.example.suite\" name=\"Suite\" version=\"2.1\">\n"
                    "  <author name=\"Example Co\"/>\n"
                    "  <description><![CDATA[A suite of tools.]]></description>\n"
                    "  <license-agreement><![CDATA[" +
                        license +
                        "]]></license-agreement>\n"
                        "  <files>\n"
                        "    <file file-type=\"csxs\" source=\"Panel.zxp\"/>\n"
                        "    <file source=\"Tone.atn\" destination=\"$actions\" products=\"Photoshop\"/>\n"
                        "  </files>\n"
                        "</macromedia-extension>\n");
    zip.addStored("Panel.zxp", plainPackage("Suite"));
    zip.addDeflated("Tone.atn", "actions");
    return toString(zip.bytes());
}

std::filesystem::path writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

}  // namespace plugwell::test
