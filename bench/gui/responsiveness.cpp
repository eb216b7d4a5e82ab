// Installs one package through the main window on a sandbox root and prints the longest gap
// between ticks of a 5 ms timer on the GUI thread, against the time the whole install took (what
// the gap would be if the work ran on the GUI thread).
// Usage: gui_responsiveness_bench ROOT PACKAGE
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "app/App.h"
#include "platform/WellKnownFolders.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/ProgressSheet.h"

int main(int argc, char** argv) {
    plugwell::App app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: gui_responsiveness_bench ROOT PACKAGE\n");
        return 2;
    }
    app.setFolders(plugwell::WellKnownFolders::forRoot(plugwell::toPath(arguments[1])));
    plugwell::MessageBox::setNextAnswer(plugwell::MessageBox::Answer::Action);  // the outcome
    plugwell::MainWindow* window = app.mainWindow();

    QElapsedTimer sinceTick;
    qint64 longest = 0;
    qint64 ticks = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.restart());
        ++ticks;
    });

    QElapsedTimer total;
    QTimer::singleShot(200, [&] {
        sinceTick.start();
        tick.start();
        total.start();
        window->installPackage(plugwell::toPath(arguments[2]));
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (!window->isBusy()) {
                poll->stop();
                tick.stop();
                QCoreApplication::quit();
            }
        });
        poll->start(1);
    });
    app.exec();

    const QList<plugwell::MessageBox::Request> told = plugwell::MessageBox::takeAnswered();
    const QString outcome = told.isEmpty() ? QStringLiteral("(nothing told)") : told.first().text;
    const double seconds = static_cast<double>(total.elapsed()) / 1000.0;
    std::printf("install: %.2f s, %s\n", seconds, qPrintable(outcome));
    std::printf("ticks: %lld, longest gap on the GUI thread: %lld ms (goal < 100 ms)\n",
                static_cast<long long>(ticks), static_cast<long long>(longest));
    std::printf("gap / install time: %.4f (1.0 = the work on the GUI thread)\n",
                seconds > 0 ? static_cast<double>(longest) / 1000.0 / seconds : 0.0);
    return told.isEmpty() || told.first().icon != QMessageBox::Information ? 1 : 0;
}
