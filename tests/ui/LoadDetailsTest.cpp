#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <filesystem>

#include "HostFixture.h"
#include "UiTest.h"
#include "app/App.h"
#include "ui/ExtensionDetailsPane.h"
#include "ui/ListBox.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/ProgressSheet.h"

namespace plugwell::test {
namespace fs = std::filesystem;
using namespace Qt::Literals::StringLiterals;

namespace {

// Selects the first row whose first cell matches text exactly. When nothing matches, QVERIFY2
// fails the test with the text as its message and returns from this helper, so the caller goes on
// without a selection.
void selectRow(ListBox* list, const QString& text) {
    const QList<QTreeWidgetItem*> rows = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(!rows.isEmpty(), qPrintable(text));
    list->setCurrentItem(rows.first());
}

}  // namespace

// Whether each host loads an extension, as the details pane tells it, and its fix: the same answers
// as doctor's, and the fix carried out as the window's one background operation.
class LoadDetailsTest : public QObject {
    Q_OBJECT

private slots:
    // Each slot gets a fresh fixture with two hosts, and the window App hands out once that
    // fixture exists.
    void init() {
        m_fixture = std::make_unique<UiFixture>();
        addHosts(m_fixture->sandbox(), {kPhotoshop, kIllustrator});
        m_window = App::instance()->mainWindow();
    }
    // The window pointer is cleared before the fixture is reset, so no slot keeps it past the
    // fixture.
    void cleanup() {
        m_window = nullptr;
        m_fixture.reset();
    }

    // A fix of the shared folder runs its script through the runner off the window's thread, behind
    // the sheet, and the window draws meanwhile.
    void aFixOfTheSharedFolderRunsItsScriptInTheBackground() {
        m_window = nullptr;
        m_fixture.reset();
        m_fixture = std::make_unique<UiFixture>(UiFixture::Scripts::RunByStandIn);
        addHosts(m_fixture->sandbox(), {kPhotoshop});
        // The '#' in the folder name "Tone#2" is what draws the Rename Folder… offer; the folder
        // must be gone once the action has run.
        m_fixture->sandbox().addExtension(
            "Tone#2", manifestXml("com.example.tone", "Tone", "1.0", {{"PHXS", "[20.0,99.9]"}}));
        m_window = App::instance()->mainWindow();
        bool offTheWindowsThread = false;
        QString sheetWhileRunning;
        // duringRun runs inside the script's run. It records whether that run is off the
        // application's main thread and, after 300 ms, what the sheet says; the text only matches
        // if the window's thread was free to set it.
        m_fixture->standIn().duringRun = [&] {
            offTheWindowsThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            // The window's thread is free: it updates the sheet while the script runs.
            QThread::msleep(300);
            sheetWhileRunning = m_window->progressSheet()->statusText();
        };
        selectRow(m_window->extensions(), u"Tone"_s);
        ExtensionDetailsPane* details = m_window->detailsPane();
        QTRY_VERIFY(details->fixButton()->isVisible());
        QCOMPARE(details->fixButton()->text(), u"&Rename Folder…"_s);
        // Two Action answers are queued: the first for what is asked before the run, the second
        // for the result box read back at index 1 as "Fixed".
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        details->fixButton()->click();
        // isBusy stays true until the background operation ends; up to 10 s is allowed, since the
        // hook alone sleeps 300 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 10000);
        QCOMPARE(m_fixture->standIn().scripts.size(), std::size_t{1});
        QVERIFY(offTheWindowsThread);
        QCOMPARE(sheetWhileRunning, u"Fixing Tone…"_s);
        QCOMPARE(MessageBox::takeAnswered().value(1).title, u"Fixed"_s);
        QVERIFY(!fs::exists(m_fixture->sandbox().extensionsFolder() / "Tone#2"));
    }

    // The details pane and `plugwell-cli doctor --json` tell the same, host by host, on a machine
    // whose extensions are each broken one way; with debug mode on and off.
    void detailsAgreeWithDoctorHostByHost() {
        const Sandbox& box = m_fixture->sandbox();
        // Inserts a RequiredRuntimeList naming CSXS at the given version just before the closing
        // ExecutionEnvironment tag. A replace of length 0 is an insert; if the tag is missing,
        // find gives npos and replace throws std::out_of_range.
        const auto needing = [](std::string manifest, const char* cep) {
            manifest.replace(
                manifest.find("  </ExecutionEnvironment>"), 0,
                std::string("    <RequiredRuntimeList><RequiredRuntime Name=\"CSXS\" Version=\"") + cep +
                    "\"/></RequiredRuntimeList>\n");
            return manifest;
        };
        // Each extension loads or fails its own way: fits suits Photoshop, newer needs CSXS 12.0,
        // typo names AEFX, which no sandbox host has, premiere names only PPRO, hash#1 has a '#'
        // in its folder, and twice sits at both scopes with different versions.
        box.addExtension("fits", manifestXml("com.example.fits", "Fits", "1.0", {{"PHXS", "[20.0,99.9]"}}));
        box.addExtension("newer", needing(manifestXml("com.example.newer", "Newer", "1.0",
                                                      {{"PHXS", "[20.0,99.9]"}, {"ILST", "[20.0,99.9]"}}),
                                          "12.0"));
        box.addExtension("typo", manifestXml("com.example.typo", "Typo", "1.0", {{"AEFX", "[20.0,99.9]"}}));
        box.addExtension("premiere", manifestXml("com.example.premiere", "Premiere Only", "1.0",
                                                 {{"PPRO", "[20.0,99.9]"}}));
        box.addExtension("hash#1", manifestXml("com.example.hash", "Hash", "1.0", {{"ILST", "[20.0,99.9]"}}));
        box.addExtension("twice",
                         manifestXml("com.example.twice", "Twice", "2.0", {{"ILST", "[20.0,99.9]"}}));
        box.addExtension("twice", manifestXml("com.example.twice", "Twice", "1.0", {{"ILST", "[20.0,99.9]"}}),
                         ExtensionScope::User);

        // Both debug modes are compared; the window refreshes after each switch so the pane
        // reflects the mode before doctor is asked.
        for (const bool debugMode : {true, false}) {
            m_window->engine().setDebugMode(debugMode);
            m_window->refresh();
            QProcess doctor;
            // PLUGWELL_CLI is the CLI binary's path given at build time; --root aims it at the
            // sandbox so both sides read the same folders.
            doctor.start(QStringLiteral(PLUGWELL_CLI),
                         {u"--root"_s, toQString(box.root()), u"doctor"_s, u"--json"_s});
            QVERIFY(doctor.waitForFinished(30000));
            // Exit code 1 is expected because at least one extension does not load.
            QCOMPARE(doctor.exitCode(), 1);  // not everything loads
            const QJsonArray told = QJsonDocument::fromJson(doctor.readAllStandardOutput())
                                        .object()
                                        .value(u"extensions"_s)
                                        .toArray();
            // At least seven entries, one per addExtension call above, with twice present at each
            // scope.
            QVERIFY(told.size() >= 7);
            int compared = 0;
            for (const QJsonValue& entry : told) {
                const QJsonObject extension = entry.toObject();
                const QString path = extension.value(u"path"_s).toString();
                // The doctor entry is matched to a window record by path. A row's tag is its
                // record's index in installedExtensions, so that index finds the row to select.
                const auto& records = m_window->installedExtensions();
                const auto record = std::find_if(
                    records.begin(), records.end(),
                    [&](const AdobeExtension& e) { return e.path && toQString(*e.path) == path; });
                QVERIFY2(record != records.end(), qPrintable(path));
                m_window->extensions()->setCurrentItem(
                    m_window->extensions()->rowWithTag(static_cast<int>(record - records.begin())));
                ExtensionDetailsPane* details = m_window->detailsPane();
                // The Loads value reads "checking…" until the check ends; QTRY_VERIFY polls until
                // it changes.
                QTRY_VERIFY(details->value(u"Loads"_s) != u"checking…"_s);
                const QStringList lines = details->value(u"Loads"_s).split(u'\n');
                const QString context = path + u": "_s + lines.join(u" | "_s);
                const QJsonArray everywhere = extension.value(u"reasons"_s).toArray();
                const QJsonArray hosts = extension.value(u"hosts"_s).toArray();
                // An entry with no reasons and no hosts skips the checks and the count below.
                if (everywhere.isEmpty() && hosts.isEmpty()) {
                    continue;  // nothing to tell host by host
                }
                // The pane shows one line per reason that holds everywhere plus one per host; on a
                // mismatch the whole entry is printed as compact JSON.
                QVERIFY2(lines.size() == everywhere.size() + hosts.size(),
                         qPrintable(context + QString::fromUtf8(
                                                  QJsonDocument(extension).toJson(QJsonDocument::Compact))));
                for (const QJsonValue& reason : everywhere) {
                    const QString message = reason.toObject().value(u"message"_s).toString();
                    // Each reason that holds everywhere must appear on exactly one line.
                    QVERIFY2(lines.filter(message).size() == 1, qPrintable(context + u" lacks "_s + message));
                }
                for (const QJsonValue& value : hosts) {
                    const QJsonObject host = value.toObject();
                    // Host lines are found by "name (version)", built from the entry's host
                    // fields.
                    const QString name = host.value(u"name"_s).toString() + u" ("_s +
                                         host.value(u"version"_s).toString() + u")"_s;
                    const QStringList line = lines.filter(name);
                    QVERIFY2(line.size() == 1, qPrintable(context + u" lacks "_s + name));
                    if (host.value(u"loads"_s).toBool()) {
                        QVERIFY2(!line[0].contains(u"does not load"_s), qPrintable(context));
                    } else {
                        // A host kept out only by what stops it everywhere has no reason of its own.
                        const QJsonArray reasons = host.value(u"reasons"_s).toArray();
                        // With no reasons of its own, why is empty, and QString::contains of an
                        // empty string is true, so then only "does not load" is required.
                        const QString why = reasons.isEmpty()
                                                ? QString()
                                                : reasons.first().toObject().value(u"message"_s).toString();
                        QVERIFY2(line[0].contains(u"does not load"_s) && line[0].contains(why),
                                 qPrintable(context + u" lacks "_s + why));
                    }
                }
                ++compared;
            }
            // Every entry must reach the end of the loop; one skipped by the continue above makes
            // this comparison fail.
            QCOMPARE(compared, static_cast<int>(told.size()));
        }
    }

private:
    std::unique_ptr<UiFixture> m_fixture;
    // Borrowed from App, not owned; cleared together with the fixture.
    MainWindow* m_window = nullptr;
};

PLUGWELL_UI_TEST(LoadDetailsTest);

}  // namespace plugwell::test

#include "LoadDetailsTest.moc"
