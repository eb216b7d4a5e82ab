/*
 * Test fixture for the `pack` command, built on the check tests' fixture. The constructor lays out
 * a small panel folder and a password file under m_packages.path(). The signing certificate is
 * made lazily, by running `cert new` the first time certificate() is called. pack and packFolder
 * build a `pack <folder> --out <output>` command and append extra flags; the signed variants first
 * add --cert and --password-file, which forces the certificate to exist. signatureFileOf pulls
 * META-INF/signatures.xml out of a package with the system unzip, and signatureStatus reads the
 * status field from check's JSON output.
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "CheckFixture.h"
#include "SigningKit.h"
#include "TestAuthority.h"

namespace plugwell::test {

// A panel's folder, a certificate made by `cert new`, and the machine of the check tests.
class PackFixture : public CheckCommandTest {
protected:
    PackFixture() {
        // The output folder and the certificate's "keys" folder are made up front, so `pack --out`
        // and `cert new --out` can write into them.
        std::filesystem::create_directories(m_out);
        std::filesystem::create_directories(m_certificate.parent_path());
        writeFile(m_password, "correct horse\n");
        writeFile(m_panel / "CSXS" / "manifest.xml",
                  panelManifest("com.example.tone", "./index.html", "PHXS"));
        writeFile(m_panel / "index.html", "<html>Tone</html>");
        // main.js is a 100000-byte file, so the package holds one entry far larger than the
        // others.
        writeFile(m_panel / "js" / "main.js", std::string(100000, 'x'));
        writeFile(m_panel / "img" / "Icon@2x.png", "png");
    }

    // Values are pasted in without XML escaping. id is the bundle id, and with ".panel" appended
    // it is the extension id in both ExtensionList and DispatchInfoList. For example,
    // ("com.example.tone", "./index.html", "PHXS") yields one Host PHXS with Version "[22.0,99.9]"
    // and a CSXS runtime of "9.0".
    static std::string panelManifest(const std::string& id, const std::string& mainPath,
                                     const std::string& host, const std::string& range = "[22.0,99.9]",
                                     const std::string& runtime = "9.0") {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"" +
               id +
               "\" ExtensionBundleVersion=\"1.0.0\" ExtensionBundleName=\"Tone\">\n"
               "<ExtensionList><Extension Id=\"" +
               id +
               ".panel\" Version=\"1.0.0\"/></ExtensionList>\n"
               "<ExecutionEnvironment><HostList><Host Name=\"" +
               host + "\" Version=\"" + range +
               "\"/></HostList><LocaleList><Locale Code=\"All\"/></LocaleList>\n"
               "<RequiredRuntimeList><RequiredRuntime Name=\"CSXS\" Version=\"" +
               runtime +
               "\"/></RequiredRuntimeList></ExecutionEnvironment>\n"
               "<DispatchInfoList><Extension Id=\"" +
               id + ".panel\"><DispatchInfo><Resources><MainPath>" + mainPath +
               "</MainPath></Resources></DispatchInfo></Extension></DispatchInfoList>\n"
               "</ExtensionManifest>\n";
    }

    // A certificate made by `cert new`, once per test.
    const std::filesystem::path& certificate() {
        // The existence check makes `cert new` run only on the first call in a test; later calls
        // return the same file. A failed run is recorded by EXPECT_EQ, and the path is still
        // returned.
        if (!std::filesystem::exists(m_certificate)) {
            const CliRun made = runCli({"cert", "new", "--subject", "/C=US/O=Tone Works/CN=Jane Doe", "--out",
                                        m_certificate.string(), "--password-file", m_password.string()});
            EXPECT_EQ(made.status, 0) << made.err;
        }
        return m_certificate;
    }

    CliRun pack(const std::filesystem::path& output, std::vector<std::string> more = {}) {
        return packFolder(m_panel, output, std::move(more));
    }

    CliRun packFolder(const std::filesystem::path& folder, const std::filesystem::path& output,
                      std::vector<std::string> more = {}) {
        // Caller flags always come after `--out <output>`.
        std::vector<std::string> arguments = {"pack", folder.string(), "--out", output.string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runCli(arguments);
    }

    CliRun packSigned(const std::filesystem::path& output, std::vector<std::string> more = {}) {
        // Calling certificate() here creates the certificate before packing. The signing flags
        // come before the caller's own extras.
        std::vector<std::string> arguments = {"--cert", certificate().string(), "--password-file",
                                              m_password.string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return pack(output, arguments);
    }

    CliRun packSignedFolder(const std::filesystem::path& folder, const std::filesystem::path& output,
                            std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"--cert", certificate().string(), "--password-file",
                                              m_password.string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return packFolder(folder, output, arguments);
    }

    // The package's signature file.
    std::filesystem::path signatureFileOf(const std::filesystem::path& package) {
        // The extracted copy is named after the package stem, so out/Tone.zxp becomes
        // Tone-signatures.xml beside the panel. Both paths go through shellWord, so spaces or
        // quotes in them stay single shell words.
        const std::filesystem::path file = m_packages.path() / (package.stem().string() + "-signatures.xml");
        EXPECT_TRUE(
            runShell("unzip -p " + shellWord(package) + " META-INF/signatures.xml > " + shellWord(file)));
        return file;
    }

    std::string signatureStatus(const std::filesystem::path& package) {
        const CliRun checked = check(package);
        // The 11 below is the length of `"status": "`. For output holding `"status": "valid"`, the
        // substring runs from just after that prefix up to the next quote, giving "valid".
        const std::size_t at = checked.out.find("\"status\": \"");
        // When no status is found, the whole output is returned, so a failed comparison prints
        // what check actually said.
        return at == std::string::npos
                   ? checked.out
                   : checked.out.substr(at + 11, checked.out.find('"', at + 11) - at - 11);
    }

    // Every item of the folder, to show that a failure left nothing behind.
    static std::vector<std::string> itemsIn(const std::filesystem::path& folder) {
        // The listing is not recursive and holds names only. It is sorted, so comparisons do not
        // depend on directory order.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // These initializers run after the base class is built, so m_packages is ready. The
    // constructor body then creates the folders and files.
    std::filesystem::path m_panel = m_packages.path() / "Tone";
    std::filesystem::path m_password = m_packages.path() / "password.txt";
    std::filesystem::path m_certificate = m_packages.path() / "keys" / "signer.p12";
    std::filesystem::path m_out = m_packages.path() / "out";
};

}  // namespace plugwell::test
