#include "app/ScreenshotScript.h"

#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

#include "app/App.h"
#include "ui/AboutWindow.h"
#include "ui/ListBox.h"
#include "ui/MainWindow.h"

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

}  // namespace

int runScreenshotScript(App& app, const QString& folder) {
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
