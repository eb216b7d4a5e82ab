#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "install/InstallPrompter.h"
#include "install/Outcome.h"
#include "install/Reports.h"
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

// The window's answers to an install running elsewhere. The engine's question about the check's
// reasons is answered by the summary the user saw before the install started (`risksAccepted`:
// shown, and Install chosen), so it is asked once, never twice. The information and license
// dialogs are shown on the GUI thread while the job's thread waits for the answer; `around` is
// called on the GUI thread before (true) and after (false) them, so the progress sheet can step
// aside.
class GuiThreadPrompter : public InstallPrompter {
public:
    GuiThreadPrompter(InstallPrompter& inner, bool risksAccepted, QObject* guiContext,
                      std::function<void(bool asking)> around);
    bool approve(ExtensionDetails& details) override;
    bool confirmRisks(const std::vector<std::string>& reasons) override;

private:
    InstallPrompter& m_inner;
    bool m_risksAccepted;
    QPointer<QObject> m_guiContext;
    std::function<void(bool)> m_around;
};

// Watches the unpacking of a package from the thread that runs it: how far it got, against what
// the entries declare, for the progress sheet; and the Cancel the sheet sets, which stops it at
// its next chunk.
class ExtractionWatch : public ExtractionProgress {
public:
    void entryDone(std::uint64_t bytesDone, std::uint64_t bytesTotal) override {
        m_total = bytesTotal;
        m_done = bytesDone;
    }
    bool cancelled() const override { return m_cancelled.load(); }

    void cancel() { m_cancelled = true; }
    std::uint64_t unpacked() const { return m_done.load(); }
    // What the entries reached so far declare; 0 while unknown.
    std::uint64_t declared() const { return m_total.load(); }

private:
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<std::uint64_t> m_total{0};
    std::atomic<bool> m_cancelled{false};
};

}  // namespace plugwell
