#include "platform/WellKnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/Failure.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

std::string userName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return "user";
}

fs::path realHome() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return fs::path("/Users") / userName();
}

fs::path temporaryFolder() {
    std::error_code error;
    fs::path tmp = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : tmp;
}

WellKnownFolders build(const fs::path& root, const fs::path& home) {
    WellKnownFolders f;
    f.root = root;
    f.system = root / "System";
    f.sharedLibrary = root / "Library";
    f.sharedAppData = f.sharedLibrary / "Application Support";
    f.applications = root / "Applications";
    f.home = home;
    f.userLibrary = home / "Library";
    f.userAppData = f.userLibrary / "Application Support";
    f.documents = home / "Documents";
    f.desktop = home / "Desktop";
    f.sharedDocuments = root / "Users" / "Shared";
    f.temporary = temporaryFolder();
    return f;
}

}  // namespace

WellKnownFolders WellKnownFolders::forSystem() {
    return build("/", realHome());
}

WellKnownFolders WellKnownFolders::forRoot(const fs::path& root) {
    const fs::path absolute = fs::absolute(root).lexically_normal();
    // lexically_normal keeps a trailing separator ("dir/"); drop it so joins stay clean.
    const fs::path clean = absolute.has_filename() ? absolute : absolute.parent_path();
    WellKnownFolders f = build(clean, clean / "Users" / userName());
    f.sandboxed = true;
    return f;
}

fs::path WellKnownFolders::catalogueFolder() const {
    return sharedAppData / "Adobe" / "PCF";
}

fs::path WellKnownFolders::extensionsFolder() const {
    return sharedAppData / "Adobe" / "CEP" / "extensions";
}

fs::path WellKnownFolders::userExtensionsFolder() const {
    return userAppData / "Adobe" / "CEP" / "extensions";
}

fs::path WellKnownFolders::safeUserExtensionsFolder() const {
    fs::path folder = userExtensionsFolder();
    std::error_code error;
    const fs::path realHome = fs::weakly_canonical(home, error);
    const fs::path real = error ? fs::path() : fs::weakly_canonical(folder, error);
    const fs::path inside = real.lexically_relative(realHome);
    if (error || inside.empty() || *inside.begin() == "..") {
        throw Failure(Cause::OutsideConfinement,
                      "The user extensions folder \"" + folder.string() + "\" leads through a link to \"" +
                          (error ? std::string("a place that cannot be resolved") : real.string()) +
                          "\", outside the home folder \"" + home.string() +
                          "\"; nothing was done there. Replace the link with a folder of your own.",
                      error ? error.message() : std::string());
    }
    return folder;
}

fs::path WellKnownFolders::extensionsFolder(ExtensionScope scope) const {
    return scope == ExtensionScope::User ? userExtensionsFolder() : extensionsFolder();
}

const char* scopeName(ExtensionScope scope) {
    return scope == ExtensionScope::User ? "user" : "system";
}

}  // namespace plugwell
