#include "app/ScreenshotScript.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "app/App.h"
#include "platform/Executable.h"
#include "platform/PrivilegedRunner.h"
#include "ui/AboutWindow.h"
#include "ui/ExtensionDetailsPane.h"
#include "ui/ExtensionInfo.h"
#include "ui/LicenseWindow.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainWindow.h"
#include "ui/PathText.h"
#include "ui/ProgressSheet.h"
#include "ui/SummaryDialog.h"

namespace plugwell {

namespace {

// A package this large is installed for the progress sheet instead of shown for its dialogs.
constexpr qint64 kLongInstallBytes = 64LL << 20;

// Lets the windows map and draw.
void settle(int milliseconds = 400) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget* widget, const QDir& folder, const QString& name) {
    const QString file = folder.filePath(name);
    if (widget == nullptr || !widget->grab().save(file, "PNG")) {
        std::fprintf(stderr, "plugwell: cannot save %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// What is on the screen where the window is, sheets and message boxes over it included.
bool saveScreen(QWidget* window, const QDir& folder, const QString& name) {
    const QString file = folder.filePath(name);
    const QRect frame = window->frameGeometry();
    const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (!shot.save(file, "PNG")) {
        std::fprintf(stderr, "plugwell: cannot save %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// Runs each script a little later, so the sheet's step that cannot be cancelled is seen too.
class UnhurriedRunner : public PrivilegedRunner {
public:
    explicit UnhurriedRunner(std::unique_ptr<PrivilegedRunner> inner)
        : PrivilegedRunner(inner->mode(), inner->appleScriptRunner()), m_inner(std::move(inner)) {}
    RunResult run(const CommandScript& script) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return m_inner->run(script);
    }

private:
    std::unique_ptr<PrivilegedRunner> m_inner;
};

// Selects the first row of `list` whose text starts with `text`.
void selectRow(QTreeWidget* list, const QString& text) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0).startsWith(text)) {
            list->setCurrentItem(list->topLevelItem(i));
            return;
        }
    }
}

// Calls `handle` with the modal window of that name once it is up and has drawn; null when
// none comes up within a few seconds.
void whenModal(const QString& name, std::function<void(QWidget*)> handle, int attemptsLeft = 100) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->isVisible() && modal->objectName() == name) {
        QTimer::singleShot(400, modal, [modal, handle] { handle(modal); });
        return;
    }
    if (attemptsLeft == 0) {
        handle(nullptr);
        return;
    }
    QTimer::singleShot(50, QCoreApplication::instance(), [name, handle = std::move(handle), attemptsLeft] {
        whenModal(name, handle, attemptsLeft - 1);
    });
}

// Answers the summary before an install with Install, when one comes up.
void passSummary() {
    whenModal(QStringLiteral("InstallSummary"), [](QWidget* widget) {
        if (auto* summary = qobject_cast<SummaryDialog*>(widget)) {
            summary->installButton()->click();
        }
    });
}

// The summary and the license window of a package with a license, as installing it shows them;
// the license is declined, so nothing is installed.
bool saveInstallDialogs(MainWindow* window, const QString& package, const QDir& target) {
    // Shared with the handlers, which may outlive this call when a dialog never comes up.
    const auto saved = std::make_shared<bool>(true);
    whenModal(QStringLiteral("InstallSummary"), [saved, window, target](QWidget* widget) {
        auto* summary = qobject_cast<SummaryDialog*>(widget);
        *saved &= summary != nullptr && saveScreen(window, target, QStringLiteral("summary-licensed.png"));
        if (summary == nullptr) {
            return;
        }
        whenModal(QStringLiteral("LicenseWindow"), [saved, window, target](QWidget* license) {
            *saved &= license != nullptr && saveScreen(window, target, QStringLiteral("license.png"));
            if (license != nullptr) {
                qobject_cast<LicenseWindow*>(license)->cancelButton()->click();
            }
        });
        summary->installButton()->click();
    });
    window->installPackage(toPath(QFileInfo(package).absoluteFilePath()));
    while (window->isBusy()) {
        settle(50);
    }
    return *saved;
}

// The summary shown before a package installs, saved as `name` and cancelled, so nothing is installed.
bool saveSummary(MainWindow* window, const QString& package, const QDir& target, const QString& name) {
    const auto saved = std::make_shared<bool>(false);
    whenModal(QStringLiteral("InstallSummary"), [saved, window, target, name](QWidget* widget) {
        *saved = widget != nullptr && saveScreen(window, target, name);
        if (auto* summary = qobject_cast<SummaryDialog*>(widget)) {
            summary->cancelButton()->click();
        }
    });
    window->installPackage(toPath(QFileInfo(package).absoluteFilePath()));
    while (window->isBusy()) {
        settle(50);
    }
    return *saved;
}

// The progress sheet while a large package unpacks, then while its script runs, and the message
// that tells of the result.
bool saveLongInstall(MainWindow* window, const QString& package, const QDir& target) {
    bool saved = true;
    bool unpacking = false;
    bool running = false;
    ProgressSheet* sheet = window->progressSheet();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, window, [&] {
        const QString text = sheet->statusText();
        if (!unpacking && sheet->isVisible() && text.contains(QLatin1Char('%')) && sheet->percent() >= 20) {
            unpacking = true;
            saved &= saveScreen(window, target, QStringLiteral("progress-unpacking.png"));
        } else if (!running && sheet->isVisible() && text.startsWith(QStringLiteral("Installing"))) {
            running = true;
            QTimer::singleShot(300, window, [&] {
                saved &= saveScreen(window, target, QStringLiteral("progress-installing.png"));
            });
        } else if (QApplication::activeModalWidget() != nullptr &&
                   QApplication::activeModalWidget()->objectName() == QStringLiteral("InstallSummary")) {
            // Answered by passSummary.
        } else if (QApplication::activeModalWidget() != nullptr &&
                   qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            watch.stop();
            QTimer::singleShot(400, window, [&, box] {
                saved &= saveScreen(window, target, QStringLiteral("installed.png"));
                box->defaultButton()->click();
            });
        }
    });
    watch.start(5);
    passSummary();
    window->installPackage(toPath(QFileInfo(package).absoluteFilePath()));
    while (window->isBusy()) {
        settle(50);
    }
    if (!unpacking) {
        std::fprintf(stderr, "plugwell: the unpacking went by before it could be seen\n");
    }
    return saved && running;
}

}  // namespace

int runScreenshotScript(App& app, const QString& folder, const QStringList& packages) {
    QDir target(folder);
    if (!target.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "plugwell: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    bool saved = true;
    app.setRunner(std::make_unique<UnhurriedRunner>(
        PrivilegedRunner::create(app.folders(), executableDirectory(), false)));

    MainWindow* window = app.mainWindow();
    settle();
    saved &= save(window, target, QStringLiteral("start.png"));
    // A host and one of its extensions, with its details.
    if (QTreeWidgetItem* first = window->products()->topLevelItem(1)) {
        window->products()->setCurrentItem(first);
    }
    if (QTreeWidgetItem* first = window->extensions()->topLevelItem(0)) {
        window->extensions()->setCurrentItem(first);
    }
    settle();
    saved &= save(window, target, QStringLiteral("main-window.png"));

    // Every extension, narrowed by a search.
    selectRow(window->products(), QStringLiteral("All extensions"));
    window->searchField()->setText(QStringLiteral("tone"));
    for (int i = 0; i < window->extensions()->topLevelItemCount(); ++i) {
        if (!window->extensions()->topLevelItem(i)->isHidden()) {
            window->extensions()->setCurrentItem(window->extensions()->topLevelItem(i));
            break;
        }
    }
    settle();
    saved &= save(window, target, QStringLiteral("all-extensions-search.png"));
    window->searchField()->clear();

    // The uninstall question, answered with its default button, Cancel.
    QTimer::singleShot(600, &app, [&] {
        QWidget* question = QApplication::activeModalWidget();
        saved &=
            question != nullptr && saveScreen(window, target, QStringLiteral("uninstall-confirmation.png"));
        if (auto* box = qobject_cast<QMessageBox*>(question)) {
            box->defaultButton()->click();
        }
    });
    window->uninstallSelected();
    settle(100);

    // A damaged package: the message in plain words, the system's text after them.
    const QString broken = target.filePath(QStringLiteral("Broken.zxp"));
    std::ofstream(toPath(broken)) << "PK\x03\x04 not really a package";
    QTimer::singleShot(1200, &app, [&] {
        QWidget* message = QApplication::activeModalWidget();
        saved &= message != nullptr && saveScreen(window, target, QStringLiteral("failure.png"));
        if (auto* box = qobject_cast<QMessageBox*>(message)) {
            box->defaultButton()->click();
        }
    });
    window->installPackage(toPath(broken));
    while (window->isBusy()) {
        settle(50);
    }
    QFile::remove(broken);

    // Both folders in one list, each row with its scope and signature.
    selectRow(window->products(), QStringLiteral("All extensions"));
    while (window->isVerifyingSignatures()) {
        settle(50);
    }
    selectRow(window->extensions(), QStringLiteral("Vector"));
    settle();
    saved &= save(window, target, QStringLiteral("both-scopes.png"));

    // Where installs go: File > Install For, open.
    auto* bar = qobject_cast<MainMenuBar*>(window->menuBar());
    QMenu* choice = bar != nullptr ? bar->findChild<QMenu*>(QStringLiteral("InstallForMenu")) : nullptr;
    if (choice != nullptr) {
        QMenu* file = bar->fileMenu();
        QAction* installFor = choice->menuAction();
        file->popup(window->mapToGlobal(QPoint(8, bar->geometry().bottom())));
        settle(200);
        file->setActiveAction(installFor);
        const QRect item = file->actionGeometry(installFor);
        choice->popup(file->mapToGlobal(QPoint(item.right(), item.top())));
        settle();
        saved &= saveScreen(window, target, QStringLiteral("install-for.png"));
        choice->hide();
        file->hide();
        settle(100);
    }

    AboutWindow* about = app.aboutWindow();
    about->show();
    settle();
    saved &= save(about, target, QStringLiteral("about.png"));
    about->close();
    settle(100);

    for (const QString& package : packages) {
        const QString base = QFileInfo(package).completeBaseName();
        if (base.startsWith(QStringLiteral("Summary-"))) {
            saved &= saveSummary(window, package, target,
                                 QStringLiteral("summary-%1.png").arg(base.mid(8).toLower()));
        } else if (QFileInfo(package).size() >= kLongInstallBytes) {
            saved &= saveLongInstall(window, package, target);
        } else {
            saved &= saveInstallDialogs(window, package, target);
        }
    }

    // The start-up question, as a machine whose extensions folder belongs to "wheel" shows it.
    QDir().mkpath(QString::fromStdString(app.folders().extensionsFolder().string()));
    app.setGroupLookup([](const std::filesystem::path&) { return std::string("wheel"); });
    QTimer::singleShot(400, &app, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        saved &= save(question, target, QStringLiteral("wrong-privileges.png"));
        if (question != nullptr) {
            question->reject();
        }
    });
    app.checkExtensionsFolder();

    window->close();
    return saved ? 0 : 1;
}

}  // namespace plugwell
