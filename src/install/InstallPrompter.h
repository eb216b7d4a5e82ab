#pragma once

#include <string>
#include <vector>

namespace plugwell {

// What the extension information dialog shows before a package with a descriptor is installed.
struct ExtensionDetails {
    std::string title;  // name + " v" + version
    std::string name;   // the same text, shown as the extension's name
    std::string author;
    std::string description;
    std::string licenseText;
    bool approved = true;  // true exactly when there is no license text to approve
};

// The engine asks the user through this; the GUI shows dialogs, the CLI asks on the terminal,
// tests answer from a script.
class InstallPrompter {
public:
    virtual ~InstallPrompter() = default;
    // Shows the details (and the license when not yet approved); returns the final `Approved`.
    virtual bool approve(ExtensionDetails& details) = 0;
    // The check asks before this install (a downgrade, no host that fits, an expired certificate,
    // ...); `reasons` say why, in plain words. True goes ahead. Asked once, before any approval.
    // Unanswered, nothing that needs the question is installed.
    virtual bool confirmRisks(const std::vector<std::string>& reasons) {
        (void)reasons;
        return false;
    }
};

}  // namespace plugwell
