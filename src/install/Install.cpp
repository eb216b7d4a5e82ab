#include <algorithm>
#include <stdexcept>

#include "install/AdobeExtensionManager.h"
#include "install/PathRules.h"
#include "platform/PrivilegedRunner.h"
#include "platform/Text.h"
#include "zip/DeclaredSize.h"
#include "zip/ReadZip.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// A package may carry packages (descriptor entries of type csxs); an archive that holds itself
// would otherwise nest without end.
constexpr int kMaxNesting = 8;

class NestingGuard {
public:
    explicit NestingGuard(int& depth) : m_depth(depth) {
        if (++m_depth > kMaxNesting) {
            --m_depth;
            throw std::runtime_error("The package holds packages nested more than " +
                                     std::to_string(kMaxNesting) + " deep.");
        }
    }
    ~NestingGuard() { --m_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int& m_depth;
};

bool existsHere(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Descriptors at the top level of an extracted package, in name order so that the one processed
// last does not depend on how the file system lists them.
std::vector<fs::path> topLevelDescriptors(const fs::path& folder) {
    std::vector<fs::path> descriptors;
    for (const fs::directory_entry& child : fs::directory_iterator(folder)) {
        if (endsWithIgnoringCase(child.path().filename().string(), ".mxi") && child.is_regular_file()) {
            descriptors.push_back(child.path());
        }
    }
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}

std::string inMegabytes(std::uint64_t bytes) {
    const std::uint64_t megabytes = (bytes + 999'999) / 1'000'000;
    return std::to_string(megabytes) + " MB";
}

// Refuses before anything is written when what the package declares cannot fit where it unpacks.
void requireRoomFor(const fs::path& package, const fs::path& extraction) {
    const std::uint64_t needed = PKZip::declaredSize(package);
    std::error_code error;
    const fs::space_info space = fs::space(extraction, error);
    if (!error && needed > space.available) {
        throw std::runtime_error("\"" + package.filename().string() + "\" needs " + inMegabytes(needed) +
                                 " to unpack, but only " + inMegabytes(space.available) + " are free in \"" +
                                 extraction.parent_path().string() + "\". Free some space and try again.");
    }
}

}  // namespace

CommandScript AdobeExtensionManager::InstallScript(const fs::path& package, const std::string& identifier,
                                                   InstallSession& session) const {
    const NestingGuard nesting(session.depth);
    const std::string name = packageName(package, identifier);
    std::error_code error;
    if (!fs::is_regular_file(package, error)) {
        throw std::runtime_error("The package \"" + package.string() + "\" does not exist or is not a file.");
    }

    // Each extraction gets a folder of its own, so a nested package never replaces the files of
    // the package that holds it, whatever their names.
    const fs::path extraction = session.workspace.newFolder() / name;
    fs::create_directory(extraction);
    requireRoomFor(package, extraction);
    PKZip::ReadZip(package, extraction, true, true);

    const std::size_t installedBefore = session.installed.size();
    const std::vector<fs::path> descriptors = topLevelDescriptors(extraction);
    if (!descriptors.empty()) {
        CommandScript script;
        for (const fs::path& descriptor : descriptors) {
            // Only the descriptor processed last counts, for its script and what it installs.
            session.installed.resize(installedBefore);
            script = processMXI(descriptor, session);
        }
        return script;
    }

    const fs::path extensions = m_folders.extensionsFolder();
    if (!fs::is_directory(extensions, error)) {
        throw std::runtime_error("The shared extensions folder \"" + extensions.string() +
                                 "\" does not exist, so \"" + name + "\" cannot be installed.");
    }
    CommandScript script;
    const fs::path installed = extensions / name;
    if (existsHere(installed)) {
        script.append(Command{"/bin/rm", {"-rf", installed.string()}});
    }
    script.append(Command{"/bin/mv", {"-fv", extraction.string(), extensions.string()}});
    session.installed.push_back(installed);
    return script;
}

Outcome AdobeExtensionManager::Install(const fs::path& package, const std::string& identifier,
                                       InstallPrompter& prompter) {
    try {
        // Removed on every way out, once the script has run or failed.
        TemporaryFolder workspace(m_folders.temporary);
        InstallSession session(prompter, workspace);
        const CommandScript script = InstallScript(package, identifier, session);
        if (session.declined) {
            return Outcome::of(Outcome::Status::Declined,
                               "The installation was declined; nothing was installed.");
        }
        // Create lines alone (every source missing) put nothing in place either.
        if (script.empty() || session.installed.empty()) {
            return Outcome::of(
                Outcome::Status::Failed,
                "The package \"" + package.filename().string() +
                    "\" installs nothing on this machine: none of its files has an installed host "
                    "or a source in the package.");
        }
        if (m_runner == nullptr) {
            return Outcome::of(Outcome::Status::Failed,
                               "No command runner is available to install the package.");
        }

        const RunResult result = m_runner->run(script);
        if (result.cancelled) {
            return Outcome::of(Outcome::Status::Cancelled,
                               "The administrator authentication was cancelled; nothing was installed.");
        }
        std::vector<fs::path> installed;
        for (const fs::path& path : session.installed) {
            if (std::find(installed.begin(), installed.end(), path) == installed.end()) {
                installed.push_back(path);
            }
        }
        // Commands are joined with ";", so the exit status tells only of the last one: what
        // the script was to put in place is looked at as well.
        const auto missing = std::find_if(installed.begin(), installed.end(),
                                          [](const fs::path& path) { return !existsHere(path); });
        if (!result.succeeded() || missing != installed.end()) {
            const fs::path& concerned = missing != installed.end() ? *missing : installed.front();
            std::string message = "Installing \"" + concerned.string() + "\" failed";
            message += ": " + (result.succeeded() ? std::string("it is missing after the install.")
                                                  : result.reason());
            return Outcome::of(Outcome::Status::Failed, message);
        }
        Outcome outcome = Outcome::of(Outcome::Status::Succeeded, "Extension installed successfully");
        outcome.installed = std::move(installed);
        return outcome;
    } catch (const std::exception& error) {
        return Outcome::of(Outcome::Status::Failed, error.what());
    }
}

}  // namespace plugwell
