#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/WellKnownFolders.h"

namespace plugwell {

// The CEP versions whose com.adobe.CSXS.<N> preferences carry the switch.
constexpr int kFirstCsxsVersion = 4;
constexpr int kLastCsxsVersion = 12;

struct DebugModeState {
    std::string csxs;  // the CEP version, "4" to "12"
    bool enabled = false;
};

// PlayerDebugMode in the user's com.adobe.CSXS.<N> preferences: hosts of CEP version N load
// unsigned extensions when it holds the string "1". Nothing here needs administrator rights.
class PlayerDebugMode {
public:
    virtual ~PlayerDebugMode() = default;

    // On a Mac, /usr/bin/defaults run as the user (it keeps the preferences cache right); with a
    // sandbox root or on Linux, the XML property lists in the user's Library/Preferences folder.
    static std::unique_ptr<PlayerDebugMode> forFolders(const WellKnownFolders& folders);

    // On only for the string "1", the form hosts look for; an integer 1 or <true/> reads as off.
    virtual bool isEnabled(int csxs) const = 0;
    // On writes the string "1"; off removes the key, which hosts read as off, and leaves
    // preferences that never had it untouched.
    virtual void setEnabled(int csxs, bool enabled) = 0;
    // Throws when the version's preferences could not be rewritten (a file that is not an XML
    // property list, say). Called for every version before any is changed.
    virtual void checkWritable(int csxs) const = 0;

    // Every version, in order.
    std::vector<DebugModeState> states() const;
    // Switches every version or none: when one cannot be switched, every version is left as it
    // was. Confirms the result by reading it back. Throws with the reason when it cannot.
    void setAll(bool enabled);
    // The same for the versions `csxs` only (each from 4 to 12); the others are left as they are.
    void setVersions(const std::vector<int>& csxs, bool enabled);

protected:
    // Switches the versions given; the default checks each first and then sets them one by one.
    virtual void switchVersions(const std::vector<int>& csxs, bool enabled);
};

// The backend over XML property list files com.adobe.CSXS.<N>.plist in `preferencesFolder`, which
// lies inside `confinement`: no link leads a read or a write out of it.
std::unique_ptr<PlayerDebugMode> propertyListDebugMode(const std::filesystem::path& preferencesFolder,
                                                       const std::filesystem::path& confinement);
// The backend that runs `program` (/usr/bin/defaults) with an argument vector, never a shell; with
// `asUser`, through sudo as that user (root acting for a user).
std::unique_ptr<PlayerDebugMode> defaultsDebugMode(const std::filesystem::path& program,
                                                   const std::string& asUser = {});

}  // namespace plugwell
