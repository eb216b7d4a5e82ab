#include "platform/PlayerDebugMode.h"

#include <unistd.h>

#include <stdexcept>

#include "platform/ChildProcess.h"
#include "platform/Failure.h"
#include "platform/PropertyList.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "PlayerDebugMode";
constexpr const char* kOn = "1";

std::string domain(int csxs) {
    return "com.adobe.CSXS." + std::to_string(csxs);
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool isOn(const PropertyListFile& list) {
    const std::optional<PropertyListValue> value = list.value(kKey);
    return value && value->type == "string" && value->text == kOn;
}

// Applies the switch to a loaded list; false when the list needs no change.
bool apply(PropertyListFile& list, bool enabled) {
    if (!enabled) {
        return list.remove(kKey);
    }
    if (isOn(list)) {
        return false;
    }
    list.setString(kKey, kOn);
    return true;
}

class PropertyListDebugMode final : public PlayerDebugMode {
public:
    PropertyListDebugMode(fs::path folder, fs::path confinement)
        : m_folder(std::move(folder)), m_confinement(std::move(confinement)) {}

    bool isEnabled(int csxs) const override { return isOn(load(csxs)); }

    void setEnabled(int csxs, bool enabled) override {
        PropertyListFile list = load(csxs);
        if (apply(list, enabled)) {
            list.save();
        }
    }

    void checkWritable(int csxs) const override { (void)load(csxs); }

protected:
    // Every changed list is written beside its file first, then all are swapped in; a failure
    // on the way puts back every file swapped so far.
    void switchVersions(const std::vector<int>& versions, bool enabled) override {
        std::vector<PropertyListReplacement> replacements;
        try {
            std::vector<PropertyListFile> lists;
            lists.reserve(versions.size());
            for (const int csxs : versions) {
                lists.push_back(load(csxs));
            }
            for (PropertyListFile& list : lists) {
                if (apply(list, enabled)) {
                    replacements.push_back(list.stage());
                }
            }
            for (PropertyListReplacement& replacement : replacements) {
                replacement.swapIn();
            }
            for (const int csxs : versions) {
                if (isEnabled(csxs) != enabled) {
                    throw Failure(Cause::CommandFailed, "PlayerDebugMode of " + domain(csxs) + " is still " +
                                                            (enabled ? "off" : "on") + " after switching it");
                }
            }
        } catch (const Failure& failure) {
            replacements.clear();  // puts back what was swapped in
            throw Failure(failure.cause(), std::string(failure.what()) + "; nothing was changed",
                          failure.details());
        }
        for (PropertyListReplacement& replacement : replacements) {
            replacement.commit();
        }
    }

private:
    PropertyListFile load(int csxs) const {
        return PropertyListFile(m_folder / (domain(csxs) + ".plist"), m_confinement);
    }

    fs::path m_folder;
    fs::path m_confinement;
};

class DefaultsDebugMode final : public PlayerDebugMode {
public:
    DefaultsDebugMode(fs::path program, std::string asUser)
        : m_program(std::move(program)), m_asUser(std::move(asUser)) {}

    bool isEnabled(int csxs) const override {
        if (!read(csxs) || trimmed(m_last.output) != kOn) {
            return false;
        }
        // `read` prints an integer 1 and a true the same way; only the string counts.
        const ProcessResult type = run({"read-type", domain(csxs), kKey});
        return type.exitStatus == 0 && trimmed(type.output) == "Type is string";
    }

    void setEnabled(int csxs, bool enabled) override {
        if (enabled) {
            expectSuccess(run({"write", domain(csxs), kKey, "-string", kOn}), csxs);
        } else if (read(csxs)) {
            expectSuccess(run({"delete", domain(csxs), kKey}), csxs);
        }
    }

    // defaults reads and writes preferences of any format itself.
    void checkWritable(int /*csxs*/) const override {}

private:
    ProcessResult run(const std::vector<std::string>& words) const {
        // Root acting for a user runs defaults as that user, so the user's own preferences (and
        // their cache) change, never root's.
        std::vector<std::string> arguments =
            m_asUser.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>{"/usr/bin/sudo", "-u", m_asUser, "-H"};
        arguments.push_back(m_program.string());
        arguments.insert(arguments.end(), words.begin(), words.end());
        return runProcess(arguments);
    }

    // True when the key is present; false when it or the whole domain is absent.
    bool read(int csxs) const {
        m_last = run({"read", domain(csxs), kKey});
        if (m_last.exitStatus == 0) {
            return true;
        }
        if (m_last.errorOutput.find("does not exist") != std::string::npos) {
            return false;
        }
        expectSuccess(m_last, csxs);
        return false;
    }

    void expectSuccess(const ProcessResult& result, int csxs) const {
        if (result.exitStatus != 0) {
            throw Failure(Cause::CommandFailed, m_program.string() + " failed for " + domain(csxs) +
                                                    " (exit status " + std::to_string(result.exitStatus) +
                                                    "): " + trimmed(result.errorOutput));
        }
    }

    fs::path m_program;
    std::string m_asUser;
    mutable ProcessResult m_last;
};

}  // namespace

std::unique_ptr<PlayerDebugMode> propertyListDebugMode(const fs::path& preferencesFolder,
                                                       const fs::path& confinement) {
    return std::make_unique<PropertyListDebugMode>(preferencesFolder, confinement);
}

std::unique_ptr<PlayerDebugMode> defaultsDebugMode(const fs::path& program, const std::string& asUser) {
    return std::make_unique<DefaultsDebugMode>(program, asUser);
}

std::unique_ptr<PlayerDebugMode> PlayerDebugMode::forFolders(const WellKnownFolders& folders) {
#ifdef __APPLE__
    if (!folders.sandboxed) {
        if (!folders.user.empty()) {
            return defaultsDebugMode("/usr/bin/defaults", folders.user);
        }
        // As root, defaults would switch root's own preferences and the user's hosts would see nothing.
        if (::geteuid() == 0) {
            throw Failure(
                Cause::CommandFailed,
                "debug mode is a setting of each user: run this as the user who runs the host applications, "
                "not as root");
        }
        return defaultsDebugMode("/usr/bin/defaults");
    }
#endif
    return propertyListDebugMode(folders.userLibrary / "Preferences", folders.root);
}

std::vector<DebugModeState> PlayerDebugMode::states() const {
    std::vector<DebugModeState> states;
    for (int csxs = kFirstCsxsVersion; csxs <= kLastCsxsVersion; ++csxs) {
        states.push_back({std::to_string(csxs), isEnabled(csxs)});
    }
    return states;
}

void PlayerDebugMode::setAll(bool enabled) {
    std::vector<int> every;
    for (int csxs = kFirstCsxsVersion; csxs <= kLastCsxsVersion; ++csxs) {
        every.push_back(csxs);
    }
    setVersions(every, enabled);
}

void PlayerDebugMode::setVersions(const std::vector<int>& versions, bool enabled) {
    for (const int csxs : versions) {
        if (csxs < kFirstCsxsVersion || csxs > kLastCsxsVersion) {
            throw Failure(Cause::Internal, "no PlayerDebugMode for CEP version " + std::to_string(csxs));
        }
    }
    switchVersions(versions, enabled);
    for (const int csxs : versions) {
        if (isEnabled(csxs) != enabled) {
            throw Failure(Cause::CommandFailed, "PlayerDebugMode of " + domain(csxs) + " is still " +
                                                    (enabled ? "off" : "on") + " after switching it");
        }
    }
}

void PlayerDebugMode::switchVersions(const std::vector<int>& versions, bool enabled) {
    for (const int csxs : versions) {
        try {
            checkWritable(csxs);
        } catch (const std::runtime_error& error) {
            throw Failure(Cause::CommandFailed, std::string(error.what()) + "; nothing was changed");
        }
    }
    for (const int csxs : versions) {
        setEnabled(csxs, enabled);
    }
}

}  // namespace plugwell
