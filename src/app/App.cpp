#include "app/App.h"

#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <system_error>

#include "platform/Executable.h"
#include "platform/FileOwner.h"
#include "platform/Text.h"
#include "ui/AboutWindow.h"
#include "ui/DocumentTypes.h"
#include "ui/ExtensionInfo.h"
#include "ui/FileDialog.h"
#include "ui/LicenseWindow.h"
#include "ui/MainMenuBar.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// The wait cursor while a script runs: the windows keep drawing but take no input meanwhile.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

App::App(int& argc, char** argv)
    : QApplication(argc, argv), m_folders(WellKnownFolders::forSystem()), m_groupLookup(owningGroupName) {
    setApplicationName(QStringLiteral("Plugwell"));
    // Where the settings live (the last folder of the install dialog is all there is).
    setOrganizationName(QStringLiteral("Plugwell"));
    setOrganizationDomain(QStringLiteral("plugwell.app"));
    setApplicationVersion(QString::fromLatin1(kShortVersion));
}

App::~App() {
    // Widgets must go while the application object still exists; the main window owns the
    // menu bar and the about box.
    delete m_mainWindow.data();
    delete m_menuBar.data();
}

App* App::instance() {
    return qobject_cast<App*>(QCoreApplication::instance());
}

QString App::versionText() {
    return QStringLiteral("%1.%2.%3 (%4)")
        .arg(kMajorVersion)
        .arg(kMinorVersion)
        .arg(kBugVersion)
        .arg(kNonReleaseVersion);
}

void App::start(const QStringList& documents) {
    mainMenuBar();
    mainWindow();
    // Dialogs of the start (the privileges question, a package from the command line) are centred
    // on the main window, so they wait until it is on the screen.
    whenMainWindowShown([this, documents] {
        checkExtensionsFolder();
        for (const QString& document : documents) {
            openDocument(toPath(document));
        }
    });
}

void App::whenMainWindowShown(std::function<void()> then, int attemptsLeft) {
    QWidget* window = m_mainWindow;
    const bool shown = window != nullptr && window->isVisible() && window->windowHandle() != nullptr &&
                       window->windowHandle()->isExposed();
    if (shown || attemptsLeft == 0) {
        // One more turn of the loop, so the window manager has placed it.
        QTimer::singleShot(0, this, std::move(then));
        return;
    }
    QTimer::singleShot(20, this, [this, then = std::move(then), attemptsLeft]() mutable {
        whenMainWindowShown(std::move(then), attemptsLeft - 1);
    });
}

MainWindow* App::mainWindow() {
    if (m_mainWindow == nullptr) {
#if defined(Q_OS_MACOS)
        // The parentless menu bar is the application's one global menu bar.
        QMenuBar* windowMenuBar = nullptr;
        mainMenuBar();
#else
        // Elsewhere a menu bar belongs to one window, which takes it over.
        QMenuBar* windowMenuBar = mainMenuBar();
#endif
        m_mainWindow = new MainWindow(*this, m_folders, &runner(), windowMenuBar);
        m_mainWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_mainWindow->show();
    }
    return m_mainWindow;
}

MainWindow* App::existingMainWindow() const {
    return m_mainWindow;
}

MainMenuBar* App::mainMenuBar() {
    if (m_menuBar == nullptr) {
        m_menuBar = new MainMenuBar();
        registerMenuHandlers(*m_menuBar);
    }
    return m_menuBar;
}

AboutWindow* App::aboutWindow() {
    if (m_aboutWindow == nullptr) {
        m_aboutWindow = new AboutWindow(versionText(), mainWindow());
    }
    return m_aboutWindow;
}

ExtensionInfo* App::extensionInfo() {
    if (m_extensionInfo == nullptr) {
        m_extensionInfo = new ExtensionInfo(*this, mainWindow());
    }
    return m_extensionInfo;
}

LicenseWindow* App::licenseWindow() {
    if (m_licenseWindow == nullptr) {
        // A sheet of the main window: the install flow opens it after the summary.
        m_licenseWindow = new LicenseWindow(mainWindow());
    }
    return m_licenseWindow;
}

void App::registerMenuHandlers(MainMenuBar& bar) {
    connect(bar.item(u"InstallItem"), &QAction::triggered, this, [this] { installItemTriggered(); });
    connect(bar.item(u"AboutMenuItem"), &QAction::triggered, this, [this] { aboutItemTriggered(); });
    connect(bar.item(u"FileQuit"), &QAction::triggered, this, [] { QApplication::closeAllWindows(); });
}

void App::openDocument(const fs::path& file) {
    mainWindow()->installPackage(file);
}

void App::checkExtensionsFolder() {
    setQuitOnLastWindowClosed(true);
    const fs::path folder = m_folders.extensionsFolder();
    std::error_code error;
    if (!fs::exists(folder, error)) {
        return;
    }
    if (!equalsIgnoringCase(m_groupLookup(folder), "wheel")) {
        return;
    }
    // "ethension" is the question's wording as users have always seen it; keep it.
    const MessageBox::Request question{
        QMessageBox::Question,
        tr("Wrong privileges"),
        tr("Wrong access privileges settings detected on Extensions folder.\n\n"
           "Press Fix button to fix it, otherwise ethension installation may fail. "
           "Fixing the privilege settings requires administrator access."),
        tr("Fix"),
        true,
    };
    if (MessageBox::show(mainWindow(), question) != MessageBox::Answer::Action) {
        return;
    }
    CommandScript script;
    script.append(Command{chownProgram(), {":admin", folder.string()}});
    const RunResult result = runPrivileged(script);
    // A cancelled password prompt is the user's own choice: nothing more to say.
    if (!result.succeeded() && !result.cancelled) {
        reportRepairFailure(folder, result);
    }
}

void App::reportRepairFailure(const fs::path& folder, const RunResult& result) {
    const QString detail = QString::fromStdString(result.reason());
    MessageBox::show(mainWindow(),
                     {QMessageBox::Warning, tr("Wrong privileges"),
                      tr("The access privileges of the Extensions folder could not be fixed.\n\n%1\n\n%2")
                          .arg(toQString(folder), detail),
                      tr("OK"), false});
}

bool App::aboutItemTriggered() {
    showAbout();
    return true;
}

void App::showAbout() {
    aboutWindow()->exec();
}

bool App::installItemTriggered() {
    chooseAndInstall();
    return true;
}

RunResult App::runPrivileged(const CommandScript& script) {
    const BusyCursor busy;
    return runner().run(script);
}

RunResult App::runPrivileged(const std::string& program, const std::vector<std::string>& arguments) {
    CommandScript script;
    script.append(Command{program, arguments});
    return runPrivileged(script);
}

void App::chooseAndInstall() {
    const QString file =
        FileDialog::getOpenFileName(mainWindow(), tr("Install Extension"), DocumentTypes::fileDialogFilter());
    if (file.isEmpty()) {
        return;
    }
    mainWindow()->installPackage(toPath(file));
}

void App::setFolders(const WellKnownFolders& folders) {
    Q_ASSERT_X(m_mainWindow == nullptr, "App::setFolders", "the main window's engine holds the runner");
    m_folders = folders;
    // The runner's mode follows the folders (a sandbox root runs scripts with the user's rights).
    m_runner.reset();
}

PrivilegedRunner& App::runner() {
    if (m_runner == nullptr) {
        setRunner(PrivilegedRunner::create(m_folders, executableDirectory(), false));
    }
    return *m_runner;
}

void App::setRunner(std::unique_ptr<PrivilegedRunner> runner) {
    Q_ASSERT_X(m_mainWindow == nullptr, "App::setRunner", "the main window's engine holds the runner");
    m_runner = std::move(runner);
    // Scripts run on a job's thread, and the window draws meanwhile; a script run on the GUI thread
    // (the start-up repair) keeps it drawing from here.
    m_runner->setWaitCallback([] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    });
}

void App::setGroupLookup(GroupLookup lookup) {
    m_groupLookup = std::move(lookup);
}

bool App::event(QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        openDocument(toPath(static_cast<QFileOpenEvent*>(event)->file()));
        return true;
    }
    return QApplication::event(event);
}

}  // namespace plugwell
