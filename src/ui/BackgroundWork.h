#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "install/InstallPrompter.h"
#include "install/Outcome.h"
#include "platform/PrivilegedRunner.h"

class QThread;

namespace plugwell {

// Runs one blocking call of the engine on a thread of its own and tells its outcome on the GUI
// thread through `finished`, so the window keeps drawing meanwhile. The object waits for the
// thread when it goes.
class BackgroundJob : public QObject {
    Q_OBJECT

public:
    using Work = std::function<Outcome()>;
    explicit BackgroundJob(Work work, QObject* parent = nullptr);
    ~BackgroundJob() override;

    void start();
    bool isRunning() const;

signals:
    void finished(const plugwell::Outcome& outcome);

private:
    Work m_work;
    Outcome m_outcome;
    QThread* m_thread = nullptr;
};

// The runner the window's engine works through: refuses to start a script once the job is
// cancelled, and tells when a script starts, since from then on nothing may stop it (the password
// prompt and the script are never killed).
class GuardedRunner : public PrivilegedRunner {
public:
    explicit GuardedRunner(PrivilegedRunner& inner);

    RunResult run(const CommandScript& script) override;

    // A new job: not cancelled, no script run yet. `started` is called (on the job's thread) when
    // the script starts.
    void arm(std::function<void()> started);
    // False when a script is already running: it must be let finish.
    bool cancel();
    bool isCancelled() const;
    bool isRunningScript() const;

private:
    PrivilegedRunner& m_inner;
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    bool m_running = false;
    std::function<void()> m_started;
};

// Shows the information and license dialogs on the GUI thread for an install running elsewhere:
// the job's thread waits for the answer. `around` is called on the GUI thread before (true) and
// after (false) the dialogs, so the progress sheet can step aside.
class GuiThreadPrompter : public InstallPrompter {
public:
    GuiThreadPrompter(InstallPrompter& inner, QObject* guiContext, std::function<void(bool asking)> around);
    bool Approve(ExtensionDetails& details) override;

private:
    InstallPrompter& m_inner;
    QPointer<QObject> m_guiContext;
    std::function<void(bool)> m_around;
};

// Watches how much an install has unpacked: the bytes in the folders that appeared in the
// temporary folder since it started, against what the package declares. Measured on a thread of
// its own; `cancelExtraction` moves those folders aside, which stops the unpacking at its next
// entry, and `removeMovedAside` deletes them once the install is over.
class UnpackProbe {
public:
    UnpackProbe(std::filesystem::path temporaryFolder, std::filesystem::path package);
    ~UnpackProbe();
    UnpackProbe(const UnpackProbe&) = delete;
    UnpackProbe& operator=(const UnpackProbe&) = delete;

    std::int64_t unpacked() const { return m_unpacked.load(); }
    // What the package's entries declare; 0 while unknown.
    std::int64_t declared() const { return m_declared.load(); }

    void cancelExtraction();
    void removeMovedAside();

private:
    void watch();
    void moveAside();
    std::vector<std::filesystem::path> newFolders() const;

    std::filesystem::path m_temporary;
    std::filesystem::path m_package;
    std::set<std::filesystem::path> m_before;
    std::atomic<std::int64_t> m_unpacked{0};
    std::atomic<std::int64_t> m_declared{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_cancelled{false};
    std::vector<std::filesystem::path> m_movedAside;
    std::thread m_thread;
};

}  // namespace plugwell
