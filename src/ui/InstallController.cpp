/*
 * Drives each install of a package through two background jobs: a check that unpacks and inspects
 * it, then, after the user's answer in the install summary, the install of exactly what was
 * checked. InstallQueue calls startInstall for each queued file and, once its done callback has
 * run, tellInstallOutcome to report the result; removals and other operations run through the same
 * queue alone. Every job is framed by startWork and endWork, which show and hide the progress
 * sheet and busy bar and create and delete the prompt context that dialog calls from the job are
 * aimed at. m_stage, m_job, m_watch and m_cancelled describe the one job under way, and cancel
 * reads them.
 */
#include "ui/InstallController.h"

#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <optional>

#include "platform/TemporaryFolder.h"
#include "ui/ExtensionInfo.h"
#include "ui/ExtensionListPresenter.h"
#include "ui/InstallQueue.h"
#include "ui/InstallSummary.h"
#include "ui/MessageBox.h"
#include "ui/OutcomeText.h"
#include "ui/PathText.h"
#include "ui/ProgressSheet.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

QString fileNameOf(const fs::path& file) {
    return toQString(file.filename());
}

}  // namespace

// What an install carries from its check to its run: the engine that checked the package, the
// package as it checked it (with the workspace it was unpacked into, once), what debug mode is at
// for the summary, and whether the user chose Install in a summary that put the check's reasons.
struct InstallController::CheckRun {
    std::shared_ptr<const Engine> engine;
    std::optional<CheckedPackage> checked;
    std::vector<DebugModeState> debugMode;
    bool risksAccepted = false;
};

InstallController::InstallController(QWidget& window, ApplicationServices& app, EngineAccess engine,
                                     GuardedRunner* guard, QProgressBar* busyBar,
                                     ExtensionListPresenter& list, std::function<Scope()> scope,
                                     std::function<void(Scope)> setScope)
    : m_window(window),
      m_app(app),
      m_engine(std::move(engine)),
      m_guard(guard),
      m_busyBar(busyBar),
      m_list(list),
      m_scope(std::move(scope)),
      m_setScope(std::move(setScope)),
      m_sheet(new ProgressSheet(&window)) {
    // The sheet's cancel button asks cancel, which may refuse once the install's script has
    // started.
    connect(m_sheet, &ProgressSheet::cancelRequested, this, [this] { cancel(); });
    // Every 100 ms the sheet is refreshed, so the unpacking percent follows m_watch while the job
    // runs.
    m_sheetTimer.setInterval(100);
    connect(&m_sheetTimer, &QTimer::timeout, this, &InstallController::updateSheet);
    // The first callback begins a queued file's install and hands back its done callback; the
    // second reports the outcome once the install is finished.
    m_queue = std::make_unique<InstallQueue>(
        [this](const fs::path& file, InstallQueue::Done done) { startInstall(file, std::move(done)); },
        [this](const fs::path& file, const Outcome& outcome) { tellInstallOutcome(file, outcome); });
}

InstallController::~InstallController() {
    // A dialog call from the job is dropped (it declines) before the job is waited for.
    delete m_promptContext;
    m_promptContext = nullptr;
    if (m_job != nullptr) {
        cancel();
        if (m_watch) {
            // The watch is cancelled even when cancel refused, so an unpacking still under way is
            // told to stop before the job is deleted.
            m_watch->cancel();
        }
        delete m_job;
    }
}

void InstallController::add(const fs::path& file, std::unique_ptr<TemporaryFolder> folder) {
    m_queue->add(file, std::move(folder));
}

bool InstallController::isBusy() const {
    return m_queue->isBusy();
}

// Must be paired with endWork; each call makes a new prompt context owned by this controller and
// clears m_cancelled left from the last job.
void InstallController::startWork(Stage stage, const QString& subject) {
    m_stage = stage;
    m_subject = subject;
    m_cancelled = false;
    m_busyBar->show();
    m_promptContext = new QObject(this);
    updateSheet();
    m_sheet->show();
    m_sheetTimer.start();
}

// Called from inside the job's finished handler, so the job is released with deleteLater rather
// than deleted while its signal is still being delivered.
void InstallController::endWork() {
    m_sheetTimer.stop();
    m_sheet->hide();
    m_busyBar->hide();
    m_stage = Stage::Idle;
    delete m_promptContext;
    // Deleting the context drops any dialog call from the job that has not yet run.
    m_promptContext = nullptr;
    m_watch.reset();
    if (m_job != nullptr) {
        m_job->deleteLater();
        m_job = nullptr;
    }
}

void InstallController::startInstall(const fs::path& file, std::function<void(const Outcome&)> done) {
    checkAndAsk(file, m_scope(), std::move(done));
}

void InstallController::checkAndAsk(const fs::path& file, Scope scope,
                                    std::function<void(const Outcome&)> done) {
    // The package is unpacked once for each scope asked about; what is installed is what was checked.
    startWork(Stage::Unpacking, fileNameOf(file));
    m_watch = std::make_shared<ExtractionWatch>();
    if (m_guard) {
        // Armed with an empty callback: only the install's run passes one that switches the sheet
        // to Running.
        m_guard->arm({});
    }
    // Shared by the worker and the finished handler, so what the check produced outlives the job;
    // the watch is copied for the same reason, as endWork clears m_watch.
    auto run = std::make_shared<CheckRun>();
    run->engine = m_engine();
    std::shared_ptr<ExtractionWatch> watch = m_watch;
    m_job = new BackgroundJob(
        [file, scope, run, watch] {
            run->checked.emplace(run->engine->check(file, scope, watch.get()));
            const CheckedPackage& checked = *run->checked;
            const std::vector<Warning>& warnings = checked.check().warnings;
            // Debug mode is asked for only when the check succeeded and found the package
            // unsigned, the one case the summary reports it for.
            if (!checked.failure() && std::any_of(warnings.begin(), warnings.end(), [](const Warning& w) {
                    return w.code == WarningCode::Unsigned;
                })) {
                try {
                    run->debugMode = run->engine->debugMode();
                } catch (const std::exception&) {
                    // Not known: the summary says off, as hosts would read it.
                }
            }
            // The result of a check travels in `run`; this empty outcome is not used when the
            // check completed.
            return Outcome{};
        },
        this);
    connect(m_job, &BackgroundJob::finished, this,
            [this, file, scope, run, done = std::move(done)](const Outcome& escaped) {
                // Read before endWork and before any new startWork, which would clear m_cancelled;
                // a cancellation the check itself saw counts as well.
                const bool cancelled = m_cancelled || (run->checked && run->checked->check().cancelled);
                endWork();
                if (cancelled) {
                    // Resetting the checked package lets its unpacked workspace go before the
                    // caller moves on.
                    run->checked.reset();
                    done(Outcome::failed(Cause::Cancelled,
                                         "The installation was cancelled; nothing was installed."));
                    return;
                }
                if (!run->checked) {
                    done(escaped);  // the check itself threw
                    return;
                }
                if (const std::optional<Outcome> failure = run->checked->failure()) {
                    run->checked.reset();
                    done(*failure);
                    return;
                }
                const PackageCheck& found = run->checked->check();
                if (found.verdict == Verdict::Refuse) {
                    // Told here, in the window's words; the engine is not asked to install it.
                    const MessageBox::Request refusal = refusalRequest(found);
                    run->checked.reset();
                    MessageBox::show(&m_window, refusal);
                    done(Outcome::failed(Cause::Declined, "The package was refused."));
                    return;
                }
                // Every install is summed up first, and asked there once.
                const InstallSummary::Answer answer =
                    InstallSummary::ask(&m_window, summaryRequest(found, run->debugMode), scope);
                // Choosing the other folder in the summary discards this check and runs
                // checkAndAsk again for the new scope, passing on the same done so it is still
                // called once.
                if (answer.scope != scope) {
                    // The other folder: remembered, and the package checked again for it.
                    run->checked.reset();
                    m_setScope(answer.scope);
                    checkAndAsk(file, answer.scope, done);
                    return;
                }
                if (!answer.install) {
                    run->checked.reset();
                    done(Outcome::failed(Cause::Declined, "Nothing was installed."));
                    return;
                }
                // The summary put the check's reasons; the engine's question is answered by it.
                run->risksAccepted = found.verdict == Verdict::Ask;
                // Kept for tellInstallOutcome's success message.
                m_lastSkipped = found.skipped;
                runInstall(file, run, done);
            });
    m_job->start();
}

void InstallController::runInstall(const fs::path& file, const std::shared_ptr<CheckRun>& run,
                                   std::function<void(const Outcome&)> done) {
    startWork(Stage::Preparing, fileNameOf(file));
    if (m_guard) {
        QPointer<QObject> context = m_promptContext;
        // Runs on the job's thread, so the stage change is queued to the GUI thread through the
        // prompt context; QPointer follows the context's deletion by endWork or the destructor, so
        // a late call does not target a deleted object.
        m_guard->arm([this, context] {
            // From the job's thread: the script starts now, and from here on it cannot be stopped.
            QMetaObject::invokeMethod(
                context.data(),
                [this] {
                    m_stage = Stage::Running;
                    updateSheet();
                },
                Qt::QueuedConnection);
        });
    }
    // Filled by the worker and read in the finished handler, where it is moved into
    // m_lastInstalled.
    auto installed = std::make_shared<std::vector<InstalledExtension>>();
    QObject* context = m_promptContext;
    m_job = new BackgroundJob(
        [this, context, run, installed] {
            ExtensionInfoPrompter dialogs(m_app);
            // risksAccepted carries the summary's answer to the engine's risk question, and the
            // callback hides and restores the sheet around each dialog.
            GuiThreadPrompter prompter(dialogs, run->risksAccepted, context,
                                       [this](bool asking) { stepAsideForDialog(asking); });
            // What was checked, from the workspace it was checked in: nothing is unpacked again, and
            // the workspace goes with the install, off the window's thread.
            const Engine& engine = *run->engine;
            // runInstall is reached only after checkAndAsk confirmed a checked package without
            // failure, so `run->checked` holds a value here.
            Outcome outcome = engine.install(std::move(*run->checked), prompter);
            run->checked.reset();
            if (outcome.succeeded()) {
                // What the install put in place, for the message that names it; a listing that fails
                // only leaves the names out: the install itself succeeded.
                // Each with whether its hosts will load it, as it is now on the disk.
                try {
                    const LoadMachine machine = engine.loadMachine();
                    for (AdobeExtension& extension : engine.extensions(VendorExtensions::Shown)) {
                        // Only extensions whose path is among the install's own paths are kept,
                        // each with its load verdict.
                        if (extension.path && std::find(outcome.installed.begin(), outcome.installed.end(),
                                                        *extension.path) != outcome.installed.end()) {
                            LoadVerdict loads =
                                engine.loadsOf(extension, engine.signatureOf(extension), machine);
                            installed->push_back({std::move(extension), std::move(loads)});
                        }
                    }
                } catch (const std::exception&) {
                }
            }
            return outcome;
        },
        this);
    connect(m_job, &BackgroundJob::finished, this,
            [this, done = std::move(done), installed](const Outcome& result) {
                Outcome outcome = result;
                // A cancel only relabels an install that did not succeed; one that succeeded
                // despite a late cancel still counts as succeeded.
                if (m_cancelled && !outcome.succeeded()) {
                    outcome = Outcome::failed(Cause::Cancelled,
                                              "The installation was cancelled; nothing was installed.");
                }
                endWork();
                // Success shows the installed paths in the list; declined and failed outcomes emit
                // extensionsChanged, and only a cancelled one emits nothing.
                if (outcome.succeeded()) {
                    m_list.showInstalled(outcome.installed);
                } else if (outcome.status != Outcome::Status::Cancelled) {
                    emit extensionsChanged();
                }
                // Set on every outcome, so after a failure the installed list is empty; these
                // fields must be set before done, as tellInstallOutcome reads them.
                m_lastInstalled = std::move(*installed);
                m_lastWarnings = outcome.warnings;
                done(outcome);
            });
    m_job->start();
}

void InstallController::runRemoval(const QString& subject, BackgroundJob::Work work,
                                   std::function<void(const Outcome&)> done) {
    runAlone(Stage::Removing, subject, std::move(work), std::move(done));
}

void InstallController::runOperation(const QString& status, BackgroundJob::Work work,
                                     std::function<void(const Outcome&)> done) {
    runAlone(Stage::Working, status, std::move(work), std::move(done));
}

void InstallController::runAlone(Stage stage, const QString& text, BackgroundJob::Work work,
                                 std::function<void(const Outcome&)> done) {
    // The queue runs this only when no install is under way, and finished is called after done so
    // the queue moves on only once the caller has seen the outcome.
    m_queue->runAlone(
        [this, stage, text, work = std::move(work), done = std::move(done)](std::function<void()> finished) {
            startWork(stage, text);
            if (m_guard) {
                m_guard->arm({});
            }
            m_job = new BackgroundJob(work, this);
            connect(m_job, &BackgroundJob::finished, this,
                    [this, done, finished = std::move(finished)](const Outcome& outcome) {
                        endWork();
                        done(outcome);
                        finished();
                    });
            m_job->start();
        });
}

bool InstallController::cancel() {
    // Only unpacking and preparing can be stopped; asking, running, removing and other work return
    // false, as does a second cancel.
    if (m_stage != Stage::Unpacking && m_stage != Stage::Preparing) {
        return false;
    }
    if (m_guard && !m_guard->cancel()) {
        // When the guard refuses, m_cancelled and the stage are left as they are.
        return false;  // the script runs: the password prompt and the script are never killed
    }
    m_cancelled = true;
    m_stage = Stage::Cancelling;
    if (m_watch) {
        // Stops an unpacking in progress; the job ends on its own and its finished handler turns
        // the result into a cancellation.
        m_watch->cancel();
    }
    updateSheet();
    return true;
}

void InstallController::stepAsideForDialog(bool asking) {
    // The information and license dialogs take the sheet's place while they are up.
    if (asking) {
        m_stage = Stage::Asking;
        m_sheet->hide();
    } else {
        // Dialogs come up only while the install is being prepared, so closing one returns to
        // Preparing.
        m_stage = Stage::Preparing;
        updateSheet();
        m_sheet->show();
    }
}

void InstallController::updateSheet() {
    switch (m_stage) {
        case Stage::Unpacking: {
            // A declared size of zero, or no watch, means the size is not known and no percent is
            // shown.
            const std::int64_t declared = m_watch ? static_cast<std::int64_t>(m_watch->declared()) : 0;
            if (declared > 0) {
                // Worked in 64 bits so unpacked times 100 cannot overflow; declared 200 and
                // unpacked 150 give 75, and the value is capped at 100, which reads as checking.
                const int percent = static_cast<int>(std::min<std::int64_t>(
                    100, static_cast<std::int64_t>(m_watch->unpacked()) * 100 / declared));
                if (percent < 100) {
                    m_sheet->setStatus(tr("Unpacking %1, %2%").arg(m_subject).arg(percent), percent);
                } else {
                    m_sheet->setStatus(tr("Checking %1…").arg(m_subject));
                }
            } else {
                m_sheet->setStatus(tr("Unpacking %1…").arg(m_subject));
            }
            m_sheet->setCancellable(true);
            break;
        }
        case Stage::Preparing:
            m_sheet->setStatus(tr("Preparing to install %1…").arg(m_subject));
            m_sheet->setCancellable(true);
            break;
        case Stage::Running:
            m_sheet->setStatus(
                tr("Installing %1… If you are asked for an administrator's password, enter it to go on.")
                    .arg(m_subject));
            m_sheet->setCancellable(false);
            break;
        case Stage::Cancelling:
            m_sheet->setStatus(tr("Cancelling the installation of %1…").arg(m_subject));
            m_sheet->setCancellable(false);
            break;
        case Stage::Removing:
            m_sheet->setStatus(tr("Removing %1…").arg(m_subject));
            m_sheet->setCancellable(false);
            break;
        case Stage::Working:
            m_sheet->setStatus(m_subject);
            m_sheet->setCancellable(false);
            break;
        case Stage::Asking:
        // No status is set: the sheet is hidden or the work has ended.
        case Stage::Idle:
            break;
    }
}

void InstallController::tellInstallOutcome(const fs::path& file, const Outcome& outcome) {
    switch (outcome.status) {
        case Outcome::Status::Succeeded: {
            // Uses the lists runInstall's finished handler stored just before calling done.
            const OutcomeText text = installSucceededText(m_lastInstalled, m_lastWarnings, m_lastSkipped);
            MessageBox::show(&m_window, {QMessageBox::Information, tr("Installed"), text.text, tr("OK"),
                                         false, text.informative});
            break;
        }
        case Outcome::Status::Declined:
        case Outcome::Status::Cancelled:
            // The user's own choice: nothing was installed, and there is nothing more to say.
            break;
        case Outcome::Status::Failed: {
            const OutcomeText text = installFailedText(fileNameOf(file), outcome);
            MessageBox::show(&m_window, {QMessageBox::Warning, tr("Installation failed"), text.text, tr("OK"),
                                         false, text.informative});
            break;
        }
    }
}

}  // namespace plugwell
