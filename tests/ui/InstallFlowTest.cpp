#include <QFileOpenEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include "HostFixture.h"
#include "Packages.h"
#include "UiTest.h"
#include "ZipWriter.h"
#include "app/App.h"
#include "install/Engine.h"
#include "ui/FileDialog.h"
#include "ui/InstallSummary.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainToolbar.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/ProgressSheet.h"
#include "zip/ZipException.h"

namespace plugwell::test {
namespace fs = std::filesystem;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kInstalled = u"Extension installed successfully"_s;

// Sends a drag over the window and, when asked, drops it; returns whether the window accepted the drag.
bool dragOnto(MainWindow* window, const QList<QUrl>& urls, bool drop) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    if (drop) {
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropped);
    }
    return enter.isAccepted();
}

bool highlighted(const MainWindow* window) {
    const QWidget* content = window->centralWidget();
    return content->autoFillBackground() &&
           content->palette().color(QPalette::Window) == QColor(0x55, 0x55, 0x55, 0x55);
}

// Every path below `root` with each file's content, leaving out `skip`.
QStringList snapshot(const fs::path& root, const fs::path& skip) {
    QStringList entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        QString entry = toQString(fs::relative(it->path(), root));
        if (it->is_regular_file()) {
            entry += u" = "_s + QString::fromStdString(readFile(it->path()));
        }
        entries.append(entry);
    }
    entries.sort();
    return entries;
}

// An engine whose install throws, as a damaged archive did before failures became outcomes.
class ThrowingEngine : public Engine {
public:
    using Engine::Engine;
    Outcome install(CheckedPackage, InstallPrompter&) const override {
        throw PKZip::ZipException(PKZip::ReaderCode::VerificationFailed);
    }
};

}  // namespace

class InstallFlowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_fixture = std::make_unique<UiFixture>(UiFixture::Scripts::RunByStandIn);
        addHosts(m_fixture->sandbox(), {kPhotoshop});
        m_window = App::instance()->mainWindow();
        const QList<QTreeWidgetItem*> rows =
            m_window->products()->findItems(u"Adobe Photoshop 2024"_s, Qt::MatchExactly);
        QCOMPARE(rows.size(), 1);
        m_window->products()->setCurrentItem(rows.first());
    }
    void cleanup() {
        m_window = nullptr;
        m_fixture.reset();
    }

    // An unsigned panel with debug mode off is in place but will not load: the message says why
    // and what to do, and never sends the user to Window > Extensions.
    void aPanelThatWillNotLoadIsNotSentToWindowExtensions() {
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        m_window->installPackage(package("Tone.zxp", plainPackage("Tone")));
        waitUntilIdle();
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        const QString& told = shown[0].informative;
        QVERIFY2(told.contains(u"Tone 1.0 was placed, but no installed host application will load it yet."_s),
                 qPrintable(told));
        QVERIFY2(told.contains(u"It will not load in Photoshop 2024 (25.0):"_s), qPrintable(told));
        QVERIFY2(told.contains(u"debug mode"_s), qPrintable(told));
        QVERIFY2(!told.contains(u"Window > Extensions"_s), qPrintable(told));
    }

    void plainPackageInstallsFromEveryRoad_data() {
        QTest::addColumn<QString>("road");
        for (const char* road : {"toolbar", "File menu", "Ctrl+O", "host list menu", "opened from the Finder",
                                 "command line", "dropped on the window"}) {
            QTest::newRow(road) << QString::fromLatin1(road);
        }
    }
    void plainPackageInstallsFromEveryRoad() {
        QFETCH(QString, road);
        // Debug mode on: the unsigned panel loads, so the message sends the user to it.
        Engine(m_fixture->folders(), nullptr).setDebugMode(true);
        const fs::path file = package("Tone.zxp", plainPackage("Tone"));
        const QString path = toQString(file);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        FileDialog::setNextFileName(path);

        if (road == u"toolbar"_s) {
            m_window->toolbar()->installItem()->trigger();
        } else if (road == u"File menu"_s) {
            m_window->installItem()->trigger();
        } else if (road == u"Ctrl+O"_s) {
            m_window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_window));
            QTest::keyClick(m_window, Qt::Key_O, Qt::ControlModifier);
        } else if (road == u"host list menu"_s) {
            QAction item(u"Install…"_s);
            QVERIFY(m_window->productsMenuChosen(&item));
        } else if (road == u"opened from the Finder"_s) {
            QFileOpenEvent open(path);
            QCoreApplication::sendEvent(App::instance(), &open);
        } else if (road == u"command line"_s) {
            App::instance()->start({path});
        } else {
            QVERIFY(dragOnto(m_window, {QUrl::fromLocalFile(path)}, true));
        }

        QTRY_COMPARE(MessageBox::pendingAnswers(), 0);
        waitUntilIdle();
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Information);
        QCOMPARE(shown[0].text, kInstalled);
        // Named, with its version, the host it fits and what to do next.
        QVERIFY2(shown[0].informative.contains(u"Tone 1.0 will load in Photoshop 2024 (25.0)."_s),
                 qPrintable(shown[0].informative));
        QVERIFY2(shown[0].informative.contains(
                     u"restart Photoshop 2024 (25.0), then open the panel from Window > Extensions"_s),
                 qPrintable(shown[0].informative));
        QCOMPARE(shown[0].actionCaption, u"OK"_s);
        QVERIFY(!shown[0].withCancel);
        QCOMPARE(readFile(extensions() / "Tone" / "index.html"), std::string("Tone"));
        QTRY_COMPARE(m_window->extensions()->columnTexts(), QStringList{u"Tone"_s});
        expectIdleWindow();
        QCOMPARE(FileDialog::takeAnswered().size(),
                 road.contains(u"menu"_s) || road == u"toolbar"_s || road == u"Ctrl+O"_s ? 1 : 0);
    }

    // A licensed package asks once: the summary (with the descriptor's details), then the license.
    void descriptorPackageShowsItsDetailsAndLicenseThenInstalls() {
        const fs::path file = package("Suite.zxp", descriptorPackage("Be nice."));
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        DialogPlayer dialogs({u"license:yes"_s});

        m_window->installPackage(file);
        waitUntilIdle();

        QVERIFY2(dialogs.failure.isEmpty(), qPrintable(dialogs.failure));
        QVERIFY(dialogs.done());
        QCOMPARE(dialogs.shown, QStringList{u"license: Be nice."_s});
        const QList<MessageBox::Request> summaries = InstallSummary::takeShown();
        QCOMPARE(summaries.size(), 1);
        for (const QString& told : {u"Suite v2.1\nBy Example Co\nA suite of tools."_s,
                                    u"It comes with a license, which you are asked to accept next."_s}) {
            QVERIFY2(summaries[0].informative.contains(told), qPrintable(summaries[0].informative));
        }
        QCOMPARE(MessageBox::takeAnswered().size(), 1);
        QCOMPARE(readFile(extensions() / "com.example.suite" / "index.html"), std::string("Suite"));
        QCOMPARE(readFile(m_fixture->sandbox().root() / "Applications" / "Adobe Photoshop 2024" / "Presets" /
                          "Actions" / "Tone.atn"),
                 std::string("actions"));
        QTRY_COMPARE(m_window->extensions()->columnTexts(), QStringList{u"Suite"_s});
        expectIdleWindow();
    }

    // Declining the license ends the install: nothing more is asked, nothing runs, nothing is said.
    void decliningOrCancellingInstallsNothingAndSaysNothing_data() {
        QTest::addColumn<QString>("license");
        QTest::addColumn<bool>("summaryInstall");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("passwordCancelled");
        QTest::newRow("license: Decline") << u"Be nice."_s << true << QStringList{u"license:no"_s} << false;
        QTest::newRow("license: the close button")
            << u"Be nice."_s << true << QStringList{u"license:close"_s} << false;
        QTest::newRow("license: Return presses nothing, then Escape")
            << u"Be nice."_s << true << QStringList{u"license:return"_s, u"license:escape"_s} << false;
        QTest::newRow("summary: Cancel") << u"Be nice."_s << false << QStringList{} << false;
        QTest::newRow("no license: summary Cancel") << QString() << false << QStringList{} << false;
        QTest::newRow("password prompt cancelled") << QString() << true << QStringList{} << true;
    }
    void decliningOrCancellingInstallsNothingAndSaysNothing() {
        QFETCH(QString, license);
        QFETCH(bool, summaryInstall);
        QFETCH(QStringList, steps);
        QFETCH(bool, passwordCancelled);
        InstallSummary::setStandingAnswer(summaryInstall ? MessageBox::Answer::Action
                                                         : MessageBox::Answer::Cancel);
        const fs::path file = package("Suite.zxp", descriptorPackage(license.toStdString()));
        if (passwordCancelled) {
            m_fixture->standIn().answer = RunResult{1, {}, "execution error: User canceled. (-128)", true};
        }
        const QStringList before = outsideTemporary();
        // Taken by a message that must not come, instead of blocking the test.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        DialogPlayer dialogs(steps);

        m_window->installPackage(file);
        waitUntilIdle();

        QVERIFY2(dialogs.failure.isEmpty(), qPrintable(dialogs.failure));
        QVERIFY(dialogs.done());
        QCOMPARE(MessageBox::takeAnswered().size(), 0);
        QCOMPARE(m_fixture->standIn().scripts.size(), std::size_t{passwordCancelled ? 1u : 0u});
        QCOMPARE(outsideTemporary(), before);
        expectIdleWindow();
    }

    void damagedPackageShowsTheErrorAndChangesNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");  // the engine's plain words the message starts with
        const QString damaged = u"Broken.zxp is damaged or incomplete; download it again."_s;
        ZipWriter wrongCrc;
        wrongCrc.addDeflated("index.html", "tone").crc(0x1234);
        QTest::newRow("entry fails its CRC check") << QByteArray::fromStdString(toString(wrongCrc.bytes()))
                                                   << u"The archive entry failed verification."_s << damaged;
        QTest::newRow("not a ZIP archive") << QByteArray("just some text") << QString() << damaged;
        ZipWriter noAuthor;
        noAuthor.addDeflated("Suite.mxi",
                             "<macromedia-extension name=\"Suite\"><files/></macromedia-extension>");
        QTest::newRow("descriptor without an author") << QByteArray::fromStdString(toString(noAuthor.bytes()))
                                                      << u"has no <author> element."_s << QString();
        ZipWriter outside;
        outside.addDeflated("Suite.mxi",
                            "<macromedia-extension id=\"s\" name=\"S\" version=\"1\"><author name=\"A\"/>"
                            "<description>d</description><license-agreement>l</license-agreement>"
                            "<files><file source=\"../../../etc/hostname\" destination=\"$installfolder\"/>"
                            "</files></macromedia-extension>");
        QTest::newRow("descriptor source outside the package")
            << QByteArray::fromStdString(toString(outside.bytes())) << QString() << QString();
    }
    void damagedPackageShowsTheErrorAndChangesNothing() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(QString, reason);
        const fs::path file = package("Broken.zxp", bytes.toStdString());
        const QStringList before = outsideTemporary();
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        m_window->installPackage(file);
        waitUntilIdle();

        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Warning);
        // Plain words first, the system's own text after them.
        QCOMPARE(shown[0].text, u"Broken.zxp could not be installed."_s);
        QVERIFY2(shown[0].informative.contains(error), qPrintable(shown[0].informative));
        // The engine's plain words are shown as they are, never a generic guess in their place.
        QVERIFY2(shown[0].informative.startsWith(reason), qPrintable(shown[0].informative));
        QVERIFY(m_fixture->standIn().scripts.empty());
        QCOMPARE(outsideTemporary(), before);
        expectIdleWindow();
    }

    void failedScriptIsToldNotCalledASuccess() {
        const fs::path file = package("Tone.zxp", plainPackage("Tone"));
        m_fixture->standIn().answer = RunResult{1, {}, "execution error: mv: cannot move (1)", false};
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        m_window->installPackage(file);
        waitUntilIdle();

        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Warning);
        QVERIFY2(shown[0].informative.contains(u"mv: cannot move"_s), qPrintable(shown[0].informative));
        QVERIFY2(shown[0].informative.contains(toQString(extensions() / "Tone")),
                 qPrintable(shown[0].informative));
        expectIdleWindow();
    }

    void exceptionFromTheEngineIsShownAndTheBarHidden() {
        m_window->setEngine(std::make_shared<ThrowingEngine>(m_fixture->folders(), &m_fixture->standIn()));
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        m_window->installPackage(package("Tone.zxp", plainPackage("Tone")));
        waitUntilIdle();

        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Warning);
        QCOMPARE(shown[0].text, u"Tone.zxp could not be installed."_s);
        QVERIFY(shown[0].informative.startsWith(u"The file is damaged or is not a ZXP package."_s));
        QVERIFY(shown[0].informative.endsWith(u"Details: The archive entry failed verification."_s));
        expectIdleWindow();
    }

    void windowTakesNoInputWhileTheScriptRunsAndLaterPackagesWait() {
        const fs::path first = package("Tone.zxp", plainPackage("Tone"));
        const fs::path second = package("Grid.zxp", plainPackage("Grid"));
        RecordingRunner& runner = m_fixture->standIn();
        QList<bool> sheetDuringRuns;
        QList<bool> cancellableDuringRuns;
        bool barShown = true;
        std::size_t runsAfterOpening = 0;
        runner.duringRun = [&] {
            // On the job's thread: the window is looked at on its own.
            QMetaObject::invokeMethod(
                m_window,
                [&] {
                    ProgressSheet* sheet = m_window->progressSheet();
                    sheetDuringRuns.append(sheet->isVisible() && sheet->windowModality() == Qt::WindowModal);
                    cancellableDuringRuns.append(sheet->cancelButton()->isEnabled());
                    barShown = barShown && m_window->operationInProgress()->isVisible();
                    if (sheetDuringRuns.size() == 1) {
                        // A package opened from the Finder while the first one installs.
                        QFileOpenEvent open(toQString(second));
                        QCoreApplication::sendEvent(App::instance(), &open);
                        runsAfterOpening = runner.scripts.size();
                        QVERIFY(!m_window->cancelInstall());  // a running script is let finish
                    }
                },
                Qt::BlockingQueuedConnection);
        };
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        m_window->installPackage(first);
        QTRY_COMPARE_WITH_TIMEOUT(runner.scripts.size(), std::size_t{2}, 10000);
        waitUntilIdle();

        QCOMPARE(sheetDuringRuns, (QList<bool>{true, true}));
        QCOMPARE(cancellableDuringRuns, (QList<bool>{false, false}));
        QVERIFY(barShown);
        QCOMPARE(runsAfterOpening, std::size_t{1});  // not installed in the middle of the first
        QCOMPARE(runner.scripts.size(), std::size_t{2});
        QCOMPARE(MessageBox::takeAnswered().size(), 2);
        QVERIFY(fs::exists(extensions() / "Tone" / "index.html"));
        QVERIFY(fs::exists(extensions() / "Grid" / "index.html"));
        QTRY_COMPARE(m_window->extensions()->columnTexts().size(), 2);
        expectIdleWindow();
    }

    void onlyALocalZxpAsFirstFileIsAcceptedAndHighlighted_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("accepted");
        const QUrl zxp = QUrl::fromLocalFile(u"/somewhere/Tone.zxp"_s);
        QTest::newRow("a .zxp file") << QList<QUrl>{zxp} << true;
        QTest::newRow("a .ZXP file") << QList<QUrl>{QUrl::fromLocalFile(u"/somewhere/TONE.ZXP"_s)} << true;
        QTest::newRow("a .zip file") << QList<QUrl>{QUrl::fromLocalFile(u"/somewhere/Tone.zip"_s)} << false;
        QTest::newRow("a .zxp on a web server")
            << QList<QUrl>{QUrl(u"https://example.com/Tone.zxp"_s)} << false;
        QTest::newRow("a text file, then a .zxp")
            << QList<QUrl>{QUrl::fromLocalFile(u"/somewhere/notes.txt"_s), zxp} << false;
        QTest::newRow("no files") << QList<QUrl>{} << false;
    }
    void onlyALocalZxpAsFirstFileIsAcceptedAndHighlighted() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, accepted);
        QCOMPARE(dragOnto(m_window, urls, false), accepted);
        QCOMPARE(highlighted(m_window), accepted);

        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(m_window, &leave);
        QVERIFY(!m_window->centralWidget()->autoFillBackground());

        if (!accepted) {
            // Dropped anyway: nothing is installed or said.
            MessageBox::setNextAnswer(MessageBox::Answer::Action);
            dragOnto(m_window, urls, true);
            QCoreApplication::processEvents();
            QCOMPARE(MessageBox::pendingAnswers(), 1);
            QVERIFY(m_fixture->standIn().scripts.empty());
            QVERIFY(!m_window->centralWidget()->autoFillBackground());
        }
    }

    void dropOfTwoPackagesInstallsOnlyTheFirst() {
        const fs::path first = package("Tone.zxp", plainPackage("Tone"));
        const fs::path second = package("Grid.zxp", plainPackage("Grid"));
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        QVERIFY(dragOnto(
            m_window, {QUrl::fromLocalFile(toQString(first)), QUrl::fromLocalFile(toQString(second))}, true));

        QVERIFY(!m_window->centralWidget()->autoFillBackground());
        QTRY_COMPARE(MessageBox::pendingAnswers(), 1);
        QCOMPARE(m_fixture->standIn().scripts.size(), std::size_t{1});
        QVERIFY(fs::exists(extensions() / "Tone"));
        QVERIFY(!fs::exists(extensions() / "Grid"));
    }

private:
    fs::path package(const std::string& name, const std::string& bytes) const {
        return writeBytes(m_fixture->sandbox().root() / "packages" / name, bytes);
    }
    fs::path extensions() const { return m_fixture->folders().extensionsFolder(); }
    // Everything in the sandbox but the temporary folder.
    QStringList outsideTemporary() const {
        return snapshot(m_fixture->sandbox().root(), m_fixture->folders().temporary);
    }
    void waitUntilIdle() const { QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 10000); }
    void expectIdleWindow() const {
        QVERIFY(!m_window->isBusy());
        QVERIFY(m_window->progressSheet()->isHidden());
        QVERIFY(m_window->operationInProgress()->isHidden());
        QVERIFY(m_window->centralWidget()->isEnabled());
        QVERIFY(m_window->toolbar()->isEnabled());
        QVERIFY(fs::is_empty(m_fixture->folders().temporary));
    }

    std::unique_ptr<UiFixture> m_fixture;
    MainWindow* m_window = nullptr;
};

PLUGWELL_UI_TEST(InstallFlowTest);

}  // namespace plugwell::test

#include "InstallFlowTest.moc"
