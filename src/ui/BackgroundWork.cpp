#include "ui/BackgroundWork.h"

#include "ui/OutcomeText.h"

#include <QThread>

#include <exception>

namespace plugwell {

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
            m_outcome = outcomeOfEscaped(error);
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

GuiThreadPrompter::GuiThreadPrompter(InstallPrompter& inner, bool risksAccepted, QObject* guiContext,
                                     std::function<void(bool)> around)
    : m_inner(inner), m_risksAccepted(risksAccepted), m_guiContext(guiContext), m_around(std::move(around)) {}

bool GuiThreadPrompter::confirmRisks(const std::vector<std::string>& /*reasons*/) {
    return m_risksAccepted;
}

bool GuiThreadPrompter::approve(ExtensionDetails& details) {
    const auto ask = [this, &details] {
        if (m_around) {
            m_around(true);
        }
        const bool approved = m_inner.approve(details);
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

}  // namespace plugwell
