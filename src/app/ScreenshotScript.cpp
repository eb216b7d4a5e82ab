#include "app/ScreenshotScript.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <memory>

#include "app/App.h"
#include "ui/AboutWindow.h"
#include "ui/ExtensionInfo.h"
#include "ui/LicenseWindow.h"
#include "ui/ListBox.h"
#include "ui/MainWindow.h"
#include "ui/PathText.h"

namespace plugwell {

namespace {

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

// The information dialog and the license window of a package with a license, as installing it
// shows them; the package is declined, so nothing is installed.
bool saveInstallDialogs(MainWindow* window, const QString& package, const QDir& target) {
    // Shared with the handlers, which may outlive this call when a dialog never comes up.
    const auto saved = std::make_shared<bool>(true);
    whenModal(QStringLiteral("ExtensionInfo"), [saved, target](QWidget* widget) {
        auto* info = qobject_cast<ExtensionInfo*>(widget);
        *saved &= save(info, target, QStringLiteral("extension-info.png"));
        if (info == nullptr) {
            return;
        }
        whenModal(QStringLiteral("LicenseWindow"),
                  [saved, target, info = QPointer<ExtensionInfo>(info)](QWidget* license) {
                      *saved &= save(license, target, QStringLiteral("license.png"));
                      if (license != nullptr) {
                          qobject_cast<LicenseWindow*>(license)->CancelButton()->click();
                      }
                      if (info != nullptr) {
                          QTimer::singleShot(100, info, [info] { info->CencelButton()->click(); });
                      }
                  });
        info->InstallButton1()->click();
    });
    window->InstallZXP(toPath(QFileInfo(package).absoluteFilePath()));
    return *saved;
}

}  // namespace

int runScreenshotScript(App& app, const QString& folder, const QStringList& packages) {
    QDir target(folder);
    if (!target.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "plugwell: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    bool saved = true;

    MainWindow* window = app.MainWindow();
    settle();
    if (QTreeWidgetItem* first = window->Products()->topLevelItem(0)) {
        window->Products()->setCurrentItem(first);
    }
    settle();
    saved &= save(window, target, QStringLiteral("main-window.png"));

    AboutWindow* about = app.AboutWindow();
    about->show();
    settle();
    saved &= save(about, target, QStringLiteral("about.png"));
    about->close();
    settle(100);

    for (const QString& package : packages) {
        saved &= saveInstallDialogs(window, package, target);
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
    app.Event_Open();

    window->close();
    return saved ? 0 : 1;
}

}  // namespace plugwell
