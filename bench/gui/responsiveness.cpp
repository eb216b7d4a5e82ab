// Drives the main window on a sandbox root and prints the longest gap between ticks of a 5 ms timer
// on the GUI thread while it works.
//  install: installs PACKAGE, and prints the gap against the whole install's time (what the gap
//           would be if the work ran on the GUI thread).
//  summary: chooses PACKAGE and prints how long the install summary took to appear; the summary is
//           then cancelled.
// Usage: gui_responsiveness_bench install|summary ROOT PACKAGE
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "app/App.h"
#include "platform/WellKnownFolders.h"
#include "ui/InstallSummary.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/SummaryDialog.h"

namespace {

// Notes when the first summary dialog shows, and cancels it as soon as it has.
class SummaryWatch : public QObject {
public:
    explicit SummaryWatch(const QElapsedTimer& since) : m_since(since) {}
    qint64 shownAfter() const { return m_shownAfter; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && m_shownAfter < 0) {
            if (auto* summary = qobject_cast<plugwell::SummaryDialog*>(watched)) {
                m_shownAfter = m_since.elapsed();
                QTimer::singleShot(0, summary, &QDialog::reject);
            }
        }
        return false;
    }

private:
    const QElapsedTimer& m_since;
    qint64 m_shownAfter = -1;
};

}  // namespace

int main(int argc, char** argv) {
    plugwell::App app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool summaryOnly = arguments.size() == 4 && arguments[1] == QStringLiteral("summary");
    if (arguments.size() != 4 || (!summaryOnly && arguments[1] != QStringLiteral("install"))) {
        std::fprintf(stderr, "usage: gui_responsiveness_bench install|summary ROOT PACKAGE\n");
        return 2;
    }
    app.setFolders(plugwell::WellKnownFolders::forRoot(plugwell::toPath(arguments[2])));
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
    SummaryWatch summary(total);
    if (summaryOnly) {
        app.installEventFilter(&summary);
    } else {
        plugwell::InstallSummary::setStandingAnswer(plugwell::MessageBox::Answer::Action);
    }
    QTimer::singleShot(200, [&] {
        sinceTick.start();
        tick.start();
        total.start();
        window->installPackage(plugwell::toPath(arguments[3]));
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

    if (summaryOnly) {
        std::printf("summary shown after: %lld ms (goal < 200 ms)\n",
                    static_cast<long long>(summary.shownAfter()));
        std::printf("ticks: %lld, longest gap on the GUI thread: %lld ms (goal < 100 ms)\n",
                    static_cast<long long>(ticks), static_cast<long long>(longest));
        return summary.shownAfter() < 0 ? 1 : 0;
    }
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
