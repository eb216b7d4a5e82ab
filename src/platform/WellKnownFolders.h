#pragma once

#include <filesystem>
#include <string>

namespace plugwell {

// Where an extension lives: the shared extensions folder (administrator rights) or the user's own.
enum class ExtensionScope { System, User };

// "system" or "user", as the command line and its JSON show it.
const char* scopeName(ExtensionScope scope);

// Every folder the system reads or writes, resolved once for a root.
// On a Mac the root is "/"; with --root DIR every folder but the temporary one lies inside DIR
// with the macOS layout, which is how tests, the demo machine and disk-image preparation work.
struct WellKnownFolders {
    std::filesystem::path root;
    std::filesystem::path system;           // /System
    std::filesystem::path sharedLibrary;    // /Library
    std::filesystem::path sharedAppData;    // /Library/Application Support
    std::filesystem::path applications;     // /Applications
    std::filesystem::path home;             // /Users/<user>
    std::filesystem::path userLibrary;      // ~/Library
    std::filesystem::path userAppData;      // ~/Library/Application Support
    std::filesystem::path documents;        // ~/Documents
    std::filesystem::path desktop;          // ~/Desktop
    std::filesystem::path sharedDocuments;  // /Users/Shared
    std::filesystem::path temporary;        // the user's temporary folder, never under the root
    bool sandboxed = false;                 // built for --root
    std::string user;                       // the user acted for (--for-user); empty: the one running

    // The real system: "/" with the user's own home folder.
    static WellKnownFolders forSystem();
    // A sandbox root: every folder but the temporary one inside `root` (made absolute).
    static WellKnownFolders forRoot(const std::filesystem::path& root);

    // /Library/Application Support/Adobe/PCF
    std::filesystem::path catalogueFolder() const;
    // /Library/Application Support/Adobe/CEP/extensions
    std::filesystem::path extensionsFolder() const;
    // ~/Library/Application Support/Adobe/CEP/extensions, the user's own; no password needed.
    std::filesystem::path userExtensionsFolder() const;
    // The user's extensions folder, refused when it is, or lies under, a link that leads out of
    // the home folder (into the shared folder, say): what would be done there would be done to
    // another folder. Throws a Failure with Cause::OutsideConfinement naming both. Everything
    // that reads or changes the user's extensions asks this.
    std::filesystem::path safeUserExtensionsFolder() const;
    // The extensions folder of a scope.
    std::filesystem::path extensionsFolder(ExtensionScope scope) const;
};

}  // namespace plugwell
