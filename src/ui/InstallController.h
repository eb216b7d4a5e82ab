#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "catalogue/AdobeExtension.h"
#include "install/Outcome.h"
#include "install/PackageCheck.h"
#include "ui/BackgroundWork.h"
#include "ui/EngineAccess.h"
#include "ui/OutcomeText.h"

class QProgressBar;
class QWidget;

namespace plugwell {

class ApplicationServices;
class ExtensionListPresenter;
class InstallQueue;
class ProgressSheet;
class TemporaryFolder;

// The main window's installs: packages wait in a queue, each is unpacked and checked in the
// background behind a progress sheet, the summary is asked, the engine installs what it checked
// (the sheet stepping aside for the information and license dialogs) and the outcome is told. It also
// runs a removal as the one operation under way, so an install never starts in its middle.
class InstallController : public QObject {
    Q_OBJECT

public:
    // `window` is the parent of the sheet and of every message; `app` shows the information and
    // license dialogs; `guard` (null when there is no runner) is the runner of the engine's
    // scripts; `busyBar` shows while work runs; `list` names the installed hosts in the outcome;
    // `scope` says where the next install goes; `setScope` is told when the user chooses the other
    // one in the summary.
    InstallController(QWidget& window, ApplicationServices& app, EngineAccess engine, GuardedRunner* guard,
                      QProgressBar* busyBar, ExtensionListPresenter& list, std::function<Scope()> scope,
                      std::function<void(Scope)> setScope);
    ~InstallController() override;

    // Queues the package and installs it now, unless an operation is under way. `folder`, a
    // download's private folder, goes once the package is installed.
    void add(const std::filesystem::path& file, std::unique_ptr<TemporaryFolder> folder = nullptr);
    // Whether an install or a removal is under way or its outcome is being told.
    bool isBusy() const;
    // Whether a background job runs now.
    bool hasJob() const { return m_job != nullptr; }
    // Stops the install under way, as the sheet's Cancel does; false once its script runs.
    bool cancel();
    // Runs `work` in the background as the one operation under way, behind the sheet saying
    // "Removing <subject>…"; `done` gets its outcome once the sheet is gone. Nothing happens while
    // another operation is under way.
    void runRemoval(const QString& subject, BackgroundJob::Work work,
                    std::function<void(const Outcome&)> done);
    // The same for other work, such as a fix, behind the sheet saying `status`.
    void runOperation(const QString& status, BackgroundJob::Work work,
                      std::function<void(const Outcome&)> done);

    ProgressSheet* sheet() const { return m_sheet; }

signals:
    // An install changed what is installed: the list is due to be built again.
    void extensionsChanged();

private:
    enum class Stage { Idle, Unpacking, Asking, Preparing, Running, Cancelling, Removing, Working };
    struct CheckRun;

    void startInstall(const std::filesystem::path& file, std::function<void(const Outcome&)> done);
    void checkAndAsk(const std::filesystem::path& file, Scope scope,
                     std::function<void(const Outcome&)> done);
    void runInstall(const std::filesystem::path& file, const std::shared_ptr<CheckRun>& run,
                    std::function<void(const Outcome&)> done);
    void startWork(Stage stage, const QString& subject);
    // One job at a time on the queue: the sheet at `stage`, the runner armed, `done` when it ends.
    void runAlone(Stage stage, const QString& text, BackgroundJob::Work work,
                  std::function<void(const Outcome&)> done);
    void endWork();
    void updateSheet();
    void stepAsideForDialog(bool asking);
    void tellInstallOutcome(const std::filesystem::path& file, const Outcome& outcome);

    QWidget& m_window;
    ApplicationServices& m_app;
    EngineAccess m_engine;
    GuardedRunner* m_guard;
    QProgressBar* m_busyBar;
    ExtensionListPresenter& m_list;
    std::function<Scope()> m_scope;
    std::function<void(Scope)> m_setScope;
    ProgressSheet* m_sheet = nullptr;
    QTimer m_sheetTimer;
    std::unique_ptr<InstallQueue> m_queue;
    // The job under way and what it works on; the prompter's calls go through m_promptContext,
    // which goes before the job is waited for, so a dialog call never waits on a window that goes.
    BackgroundJob* m_job = nullptr;
    QObject* m_promptContext = nullptr;
    std::shared_ptr<ExtractionWatch> m_watch;  // the unpacking under way, shared with its job
    Stage m_stage = Stage::Idle;
    QString m_subject;
    bool m_cancelled = false;
    std::vector<InstalledExtension> m_lastInstalled;
    std::vector<Warning> m_lastWarnings;
    std::vector<SkippedEntry> m_lastSkipped;
};

}  // namespace plugwell
