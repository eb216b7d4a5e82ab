#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "install/Outcome.h"

namespace plugwell {

class TemporaryFolder;

// The main window's packages waiting to be installed, and the one operation under way. Installs
// run in the background; a package opened, dropped or downloaded meanwhile waits for the one under
// way (or a removal) to end, instead of starting in the middle of it.
class InstallQueue {
public:
    using Done = std::function<void(const Outcome& outcome)>;
    // Starts installing one package; calls `done` on the GUI thread once it is over.
    using Install = std::function<void(const std::filesystem::path& file, Done done)>;
    // Tells the user how an install went, once its work is over.
    using Tell = std::function<void(const std::filesystem::path& file, const Outcome& outcome)>;
    // Another operation, such as a removal; calls `finished` once it is over.
    using Operation = std::function<void(std::function<void()> finished)>;

    InstallQueue(Install install, Tell tell);
    ~InstallQueue();
    InstallQueue(const InstallQueue&) = delete;
    InstallQueue& operator=(const InstallQueue&) = delete;

    // Queues the package and installs it now, unless an operation is under way. `folder`, a
    // download's private folder, goes once the package is installed.
    void add(std::filesystem::path file, std::unique_ptr<TemporaryFolder> folder = nullptr);
    // Whether an install or another operation is under way, or its outcome is being told.
    bool isBusy() const { return m_busy; }
    // Runs `operation` as the one under way; false (and nothing done) while another is.
    bool runAlone(const Operation& operation);

private:
    struct Pending {
        std::filesystem::path file;
        std::unique_ptr<TemporaryFolder> folder;
    };

    void startNext();

    Install m_install;
    Tell m_tell;
    std::deque<Pending> m_pending;
    bool m_busy = false;
    // Cleared when the queue goes, so a late `done` does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace plugwell
