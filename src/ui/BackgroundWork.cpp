#include "ui/BackgroundWork.h"

#include <QThread>

#include <chrono>
#include <exception>
#include <system_error>

#include "zip/ZipReader.h"

namespace plugwell {
namespace fs = std::filesystem;

BackgroundJob::BackgroundJob(Work work, QObject* parent) : QObject(parent), m_work(std::move(work)) {}

BackgroundJob::~BackgroundJob() {
    if (m_thread != nullptr) {
        m_thread->wait();
        delete m_thread;
    }
}

void BackgroundJob::start() {
    m_thread = QThread::create([this] {
        try {
            m_outcome = m_work();
        } catch (const std::exception& error) {
            // The engine reports its failures as outcomes; anything it still throws is told alike.
            m_outcome = Outcome::of(Outcome::Status::Failed, error.what());
        }
    });
    m_thread->setObjectName(QStringLiteral("plugwell-job"));
    // Told on this object's thread, the GUI thread, once the work is over.
    connect(m_thread, &QThread::finished, this, [this] { emit finished(m_outcome); });
    m_thread->start();
}

bool BackgroundJob::isRunning() const {
    return m_thread != nullptr && m_thread->isRunning();
}

GuardedRunner::GuardedRunner(PrivilegedRunner& inner)
    : PrivilegedRunner(inner.mode(), inner.appleScriptRunner()), m_inner(inner) {}

RunResult GuardedRunner::run(const CommandScript& script) {
    std::function<void()> started;
    {
        const std::lock_guard lock(m_mutex);
        if (m_cancelled) {
            RunResult refused;
            refused.exitStatus = 1;
            refused.cancelled = true;
            refused.errorOutput = "The installation was cancelled.";
            return refused;
        }
        m_running = true;
        started = m_started;
    }
    if (started) {
        started();
    }
    RunResult result = m_inner.run(script);
    const std::lock_guard lock(m_mutex);
    m_running = false;
    return result;
}

void GuardedRunner::arm(std::function<void()> started) {
    const std::lock_guard lock(m_mutex);
    m_cancelled = false;
    m_running = false;
    m_started = std::move(started);
}

bool GuardedRunner::cancel() {
    const std::lock_guard lock(m_mutex);
    if (m_running) {
        return false;
    }
    m_cancelled = true;
    return true;
}

bool GuardedRunner::isCancelled() const {
    const std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool GuardedRunner::isRunningScript() const {
    const std::lock_guard lock(m_mutex);
    return m_running;
}

GuiThreadPrompter::GuiThreadPrompter(InstallPrompter& inner, QObject* guiContext,
                                     std::function<void(bool)> around)
    : m_inner(inner), m_guiContext(guiContext), m_around(std::move(around)) {}

bool GuiThreadPrompter::Approve(ExtensionDetails& details) {
    const auto ask = [this, &details] {
        if (m_around) {
            m_around(true);
        }
        const bool approved = m_inner.Approve(details);
        if (m_around) {
            m_around(false);
        }
        return approved;
    };
    if (m_guiContext == nullptr) {
        return false;  // the window is gone: nobody can approve
    }
    if (QThread::currentThread() == m_guiContext->thread()) {
        return ask();
    }
    // The job's thread waits here; a window that goes meanwhile drops the call, which declines.
    bool approved = false;
    QMetaObject::invokeMethod(
        m_guiContext.data(), [&] { approved = ask(); }, Qt::BlockingQueuedConnection);
    return approved;
}

UnpackProbe::UnpackProbe(fs::path temporaryFolder, fs::path package)
    : m_temporary(std::move(temporaryFolder)), m_package(std::move(package)) {
    std::error_code error;
    for (const fs::directory_entry& child : fs::directory_iterator(m_temporary, error)) {
        m_before.insert(child.path());
    }
    m_thread = std::thread([this] { watch(); });
}

UnpackProbe::~UnpackProbe() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    removeMovedAside();
}

std::vector<fs::path> UnpackProbe::newFolders() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const fs::directory_entry& child : fs::directory_iterator(m_temporary, error)) {
        const std::string name = child.path().filename().string();
        // Ours are named plugwell-XXXXXX; downloads waiting to install are not the unpacking.
        if (m_before.count(child.path()) == 0 && name.rfind("plugwell-", 0) == 0 &&
            name.rfind("plugwell-download-", 0) != 0 && name.find(".cancelled") == std::string::npos &&
            child.is_directory(error)) {
            found.push_back(child.path());
        }
    }
    return found;
}

void UnpackProbe::watch() {
    try {
        PKZip::ZipReader reader(m_package);
        reader.ValidateChecksums = false;
        std::int64_t total = reader.CurrentUncompressedSize();
        while (reader.MoveNext(nullptr)) {
            total += reader.CurrentUncompressedSize();
        }
        m_declared = total;
    } catch (const std::exception&) {
        // A package the reader refuses is told by the install itself; the bar stays a busy bar.
    }
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        std::int64_t bytes = 0;
        for (const fs::path& folder : newFolders()) {
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
                 it.increment(error)) {
                std::error_code ignored;
                if (it->symlink_status(ignored).type() == fs::file_type::regular) {
                    const auto size = it->file_size(ignored);
                    bytes += ignored ? 0 : static_cast<std::int64_t>(size);
                }
            }
        }
        m_unpacked = bytes;
        if (m_cancelled) {
            moveAside();  // a workspace made after the cancel is stopped as soon as it appears
        }
        lock.lock();
        m_wake.wait_for(lock, std::chrono::milliseconds(m_cancelled ? 10 : 100), [this] { return m_stop; });
    }
}

void UnpackProbe::cancelExtraction() {
    m_cancelled = true;
    moveAside();
}

void UnpackProbe::moveAside() {
    // A folder renamed under the unpacking makes its next entry fail; the install then ends and
    // removes what it still knows of.
    for (const fs::path& folder : newFolders()) {
        fs::path aside = folder;
        aside += ".cancelled";
        std::error_code error;
        fs::rename(folder, aside, error);
        if (!error) {
            const std::lock_guard lock(m_mutex);
            m_movedAside.push_back(aside);
        }
    }
}

void UnpackProbe::removeMovedAside() {
    std::vector<fs::path> moved;
    {
        const std::lock_guard lock(m_mutex);
        moved.swap(m_movedAside);
    }
    for (const fs::path& folder : moved) {
        std::error_code error;
        // Extracted archives may hold read-only folders; open them up so everything below can go.
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
             it.increment(error)) {
            std::error_code ignored;
            if (it->symlink_status(ignored).type() == fs::file_type::directory) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(folder, error);
    }
}

}  // namespace plugwell
