/*
 * Keeps a FIFO of pending packages behind one busy flag. add queues a package and calls startNext,
 * which hands the front package to the install callback; when done arrives it drops the package's
 * folder, tells the outcome, clears the flag and starts the next. runAlone claims the same flag
 * for another operation.
 */
#include "ui/InstallQueue.h"

#include <utility>

#include "platform/TemporaryFolder.h"

namespace plugwell {
namespace fs = std::filesystem;

InstallQueue::InstallQueue(Install install, Tell tell)
    : m_install(std::move(install)), m_tell(std::move(tell)) {}

InstallQueue::~InstallQueue() {
    *m_alive = false;
}

void InstallQueue::add(fs::path file, std::unique_ptr<TemporaryFolder> folder) {
    m_pending.push_back({std::move(file), std::move(folder)});
    startNext();
}

bool InstallQueue::runAlone(const Operation& operation) {
    if (m_busy) {
        return false;
    }
    m_busy = true;
    operation([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired()) {
            return;
        }
        m_busy = false;
        startNext();
    });
    return true;
}

void InstallQueue::startNext() {
    if (m_busy || m_pending.empty()) {
        return;
    }
    m_busy = true;
    // Shared, so the done callback owns the package and its folder until that install ends,
    // however often the callback is copied.
    auto next = std::make_shared<Pending>(std::move(m_pending.front()));
    m_pending.pop_front();
    m_install(next->file, [this, next, alive = std::weak_ptr<bool>(m_alive)](const Outcome& outcome) {
        if (alive.expired()) {
            return;
        }
        next->folder.reset();
        // Still busy while the outcome is told: a package that arrives meanwhile waits for it.
        m_tell(next->file, outcome);
        m_busy = false;
        startNext();
    });
}

}  // namespace plugwell
