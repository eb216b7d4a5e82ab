/*
 * Checks that a long install started with MainWindow::installPackage leaves the GUI thread free,
 * reports each step on the ProgressSheet and can be cancelled without leaving files, and that the
 * start-up question is centred on the main window. init gives each test a fresh UiFixture with one
 * host, and cleanup destroys it. MessageBox answers are queued with setNextAnswer before the
 * action that shows a message and read back afterwards with takeAnswered. bigPackage makes the
 * slow input and TickGaps measures how long the event loop stalls, while each test polls isBusy
 * until the work finishes.
 */
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "HostFixture.h"
#include "Packages.h"
#include "UiTest.h"
#include "ZipWriter.h"
#include "app/App.h"
#include "ui/ListBox.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/ProgressSheet.h"

namespace plugwell::test {
namespace fs = std::filesystem;
using namespace Qt::Literals::StringLiterals;

namespace {

// A plain package of `megabytes` MiB of incompressible data in 2 MiB files, stored, so that
// unpacking it takes a while.
std::string bigPackage(const std::string& name, int megabytes) {
    // A fixed seed makes mt19937 give the same sequence on every run, so the package bytes repeat
    // exactly; random bytes also don't shrink under compression.
    std::mt19937 random(7);
    // 2 << 20 is 2,097,152 bytes, one 2 MiB block, and the same block is written into every data
    // file.
    std::string block(2 << 20, '\0');
    for (char& c : block) {
        c = static_cast<char>(random());
    }
    ZipWriter zip;
    zip.addDirectory("CSXS/");
    zip.addDeflated("CSXS/manifest.xml",
                    manifestXml("com.example." + name, name, "1.0", {{"PHXS", "[20,99]"}}));
    // Integer halving sets the file count: 96 gives 48 files, blob0 to blob47, and 64 gives 32; an
    // odd count drops its last MiB, so 65 also gives 32.
    for (int i = 0; i < megabytes / 2; ++i) {
        zip.addStored("data/blob" + std::to_string(i) + ".bin", block);
    }
    return toString(zip.bytes());
}

// The longest wait between ticks of a 10 ms timer on the GUI thread while it lives.
class TickGaps : public QObject {
public:
    // The clock starts before the timer, so the first tick is timed from construction. restart()
    // returns the milliseconds since the last tick and resets, so m_longest keeps the largest gap.
    // Ticks arrive only while the GUI thread's event loop runs, so any blocking work there shows
    // up as a long gap.
    TickGaps() {
        m_clock.start();
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this,
                [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.start();
    }
    // Stays 0 until the first tick has been handled.
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

}  // namespace

// Long work runs off the GUI thread: the window keeps drawing, tells what it does, and can stop.
class BackgroundTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // With RunByStandIn, scripts go through m_fixture->standIn(), whose duringRun hook and
        // scripts list the tests set and read.
        m_fixture = std::make_unique<UiFixture>(UiFixture::Scripts::RunByStandIn);
        addHosts(m_fixture->sandbox(), {kPhotoshop});
    }
    void cleanup() { m_fixture.reset(); }

    void windowKeepsTickingDuringALargeInstall() {
        const fs::path file =
            writeBytes(m_fixture->sandbox().root() / "packages" / "Big.zxp", bigPackage("Big", 96));
        // The password prompt and the script take their time as well.
        m_fixture->standIn().duringRun = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1200)); };
        // Exactly one answer is queued, and the test expects exactly one message to have taken an
        // answer.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MainWindow* window = App::instance()->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Built only after the window is exposed, so waiting for the window is not counted as a
        // gap.
        TickGaps gaps;
        QStringList texts;
        // Keeps each distinct status once, in first-seen order; a repeated percentage is not added
        // again.
        connect(window->progressSheet(), &ProgressSheet::statusChanged, this, [&](const QString& text) {
            if (!texts.contains(text)) {
                texts.append(text);
            }
        });
        window->installPackage(file);
        // QTRY keeps the event loop running while it polls, so timer ticks and statusChanged
        // signals are still delivered during the 30 s wait.
        QTRY_VERIFY_WITH_TIMEOUT(!window->isBusy(), 30000);

        QCOMPARE(MessageBox::takeAnswered().size(), 1);
        // blob47.bin is the last of the 48 files in a 96 MiB package, so finding it shows that
        // unpacking reached the end.
        QVERIFY(fs::exists(m_fixture->folders().extensionsFolder() / "Big" / "data" / "blob47.bin"));
        // Generous: only work done on the GUI thread itself comes near it.
        QVERIFY2(gaps.longest() < 1000, qPrintable(u"longest gap %1 ms"_s.arg(gaps.longest())));
        // The sheet told what happened, step by step, ending with the script that cannot be stopped.
        QVERIFY2(texts.first().startsWith(u"Unpacking Big.zxp"_s), qPrintable(texts.join(u" | "_s)));
        // The last distinct status must be the install step, the one the sheet cannot stop.
        QVERIFY2(texts.last().startsWith(u"Installing Big.zxp…"_s), qPrintable(texts.join(u" | "_s)));
        // Matches "Unpacking Big.zxp…" or a percentage of one or two digits, from ", 0%" to ",
        // 99%"; a three-digit ", 100%" would fail.
        const QRegularExpression percent(u"^Unpacking Big\\.zxp(…|, \\d{1,2}%)$"_s);
        // Every status except the last must be an unpacking, checking or preparing step.
        for (const QString& text : texts.mid(0, texts.size() - 1)) {
            QVERIFY2(percent.match(text).hasMatch() || text == u"Checking Big.zxp…"_s ||
                         text == u"Preparing to install Big.zxp…"_s,
                     qPrintable(text));
        }
    }

    // 64 MiB gives 32 files, enough that unpacking is still running when Cancel is clicked right
    // after installPackage returns.
    void cancelWhileUnpackingStopsAndLeavesNothingBehind() {
        const fs::path file =
            writeBytes(m_fixture->sandbox().root() / "packages" / "Big.zxp", bigPackage("Big", 64));
        MessageBox::setNextAnswer(MessageBox::Answer::Action);  // taken by a message that must not come
        MainWindow* window = App::instance()->mainWindow();
        ProgressSheet* sheet = window->progressSheet();

        window->installPackage(file);
        // installPackage returns while the work goes on, with the sheet shown and already
        // unpacking.
        QVERIFY(sheet->isVisible());
        QVERIFY2(sheet->statusText().startsWith(u"Unpacking Big.zxp"_s), qPrintable(sheet->statusText()));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(sheet->cancelButton()->isEnabled());
        sheet->cancelButton()->click();
        // The click updates the status at once and turns the button off, so a second cancel cannot
        // be sent while the first is handled.
        QCOMPARE(sheet->statusText(), u"Cancelling the installation of Big.zxp…"_s);
        QVERIFY(!sheet->cancelButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!window->isBusy(), 20000);

        QVERIFY(sheet->isHidden());
        const QList<MessageBox::Request> told = MessageBox::takeAnswered();
        QVERIFY2(told.isEmpty(), qPrintable(told.isEmpty() ? QString() : told[0].text + told[0].informative));
        // No script ran, and both the extensions folder and the temporary folder are left empty.
        QVERIFY(m_fixture->standIn().scripts.empty());
        QVERIFY(fs::is_empty(m_fixture->folders().extensionsFolder()));
        QVERIFY(fs::is_empty(m_fixture->folders().temporary));

        // The window is ready for the next one.
        MessageBox::reset();
        // reset() clears what the first install left in MessageBox before a new answer is queued
        // for the second one.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        window->installPackage(
            writeBytes(m_fixture->sandbox().root() / "packages" / "Tone.zxp", plainPackage("Tone")));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isBusy(), 10000);
        QVERIFY(fs::exists(m_fixture->folders().extensionsFolder() / "Tone"));
    }

    void startUpQuestionIsCentredOnTheWindow() {
        // With the group set to "wheel", start() shows a modal message box, which the hook below
        // records and then answers.
        m_fixture->group = "wheel";
        QRect box;
        QRect frame;
        QWidget* parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        // The hook gets the modal widget. It records the box's geometry, parent and modality, then
        // clicks Cancel so that start() can go on.
        whenModalShown([&](QWidget* widget) {
            box = widget->frameGeometry();
            parent = widget->parentWidget();
            modality = widget->windowModality();
            // The window frame is read only if the main window already exists when the question
            // appears.
            if (App::instance()->existingMainWindow() != nullptr) {
                frame = App::instance()->existingMainWindow()->frameGeometry();
            }
            qobject_cast<QMessageBox*>(widget)->button(QMessageBox::Cancel)->click();
        });

        App::instance()->start();

        // box stays a null QRect until the hook has run, so this waits for the question to appear.
        QTRY_VERIFY(!box.isNull());
        QCOMPARE(parent, App::instance()->existingMainWindow());
        QCOMPARE(modality, Qt::WindowModal);
        // Allows up to 4 px of rounding: centres at (400,300) and (402,301) differ by 2 + 1 = 3.
        QVERIFY2((box.center() - frame.center()).manhattanLength() <= 4,
                 qPrintable(u"box centre %1,%2, window centre %3,%4"_s.arg(box.center().x())
                                .arg(box.center().y())
                                .arg(frame.center().x())
                                .arg(frame.center().y())));
    }

private:
    std::unique_ptr<UiFixture> m_fixture;
};

PLUGWELL_UI_TEST(BackgroundTest);

}  // namespace plugwell::test

#include "BackgroundTest.moc"
