/*
 * Tests the check that runs before each install and what follows it: the InstallSummary dialog's
 * text, icon, default button, focus and scope choice, refused packages, outcome messages, the
 * list's scope and signature columns, removal from the user's folder, and the debug-mode menu
 * item. Each test starts from a fresh UiFixture whose scripts go through standIn, with one host
 * and the "All extensions" row selected; an empty standIn().scripts list shows that no script ran.
 * Summaries are either answered by InstallSummary's standing settings and read back with
 * takeShown, or shown for real after setStandingAnswer(std::nullopt) and handled in
 * whenModalShown. Packages are zipped in memory and written by package(), and each test waits for
 * isBusy to clear.
 */
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <filesystem>

#include "HostFixture.h"
#include "Packages.h"
#include "SigningKit.h"
#include "UiTest.h"
#include "ZipWriter.h"
#include "app/App.h"
#include "install/Engine.h"
#include "ui/ExtensionDetailsPane.h"
#include "ui/InstallSummary.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/SummaryDialog.h"

namespace plugwell::test {
namespace fs = std::filesystem;
using namespace Qt::Literals::StringLiterals;

namespace {

// A plain package of "Tone" (com.example.Tone) in `version`, for Photoshop in `range`.
std::string tonePackage(const std::string& version, const std::string& range = "[20,99]") {
    // Only a manifest and index.html; the page holds "tone " plus the version, so the contents
    // differ from one version to another.
    ZipWriter zip;
    zip.addDeflated("CSXS/manifest.xml", manifestXml("com.example.Tone", "Tone", version, {{"PHXS", range}}));
    zip.addDeflated("index.html", "tone " + version);
    return toString(zip.bytes());
}

}  // namespace

// The check before an install: the summary, a refusal, the scope chosen, and what the list shows
// of scope, signature and debug mode.
class CheckFlowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_fixture = std::make_unique<UiFixture>(UiFixture::Scripts::RunByStandIn);
        addHosts(m_fixture->sandbox(), {kPhotoshop});
        m_window = App::instance()->mainWindow();
        selectRow(u"All extensions"_s);
    }
    void cleanup() {
        m_window = nullptr;
        m_fixture.reset();
    }

    // The real dialog: window-modal, Cancel the default for a downgrade, and Cancel runs nothing.
    void downgradeAsksWithCancelAsTheDefault() {
        // 2.0 is installed first, so installing 1.0 is a downgrade.
        const fs::path installed = m_fixture->sandbox().addExtension(
            "Tone", manifestXml("com.example.Tone", "Tone", "2.0", {{"PHXS", "[20,99]"}}));
        // Without a standing answer the real SummaryDialog appears, and the hook below handles it.
        InstallSummary::setStandingAnswer(std::nullopt);
        QString seen;
        bool cancelDefault = false;
        bool windowModal = false;
        // The hook is keyed to the object name "InstallSummary". It joins name, headline and
        // details with " | " so one string carries everything for the checks below.
        whenModalShown(u"InstallSummary"_s, [&](QWidget* widget) {
            auto* box = qobject_cast<SummaryDialog*>(widget);
            QVERIFY(box != nullptr);
            seen = box->objectName() + u" | "_s + box->headline()->text() + u" | "_s + box->details()->text();
            windowModal = box->windowModality() == Qt::WindowModal && box->parentWidget() == m_window;
            cancelDefault = box->cancelButton()->isDefault() && !box->installButton()->isDefault();
            // Cancel is clicked; the checks below show that nothing ran, no message followed and
            // the installed manifest still says 2.0.
            box->cancelButton()->click();
        });
        m_window->installPackage(package("Tone.zxp", tonePackage("1.0")));
        waitUntilIdle();
        // The risk in one sentence under the headline.
        QVERIFY2(
            seen.startsWith(u"InstallSummary | Check this before installing Tone.\nIf you go on, the newer "
                            u"version installed now is replaced by an older one. | "_s),
            qPrintable(seen));
        QVERIFY2(seen.contains(u"Tone 1.0: replaces the newer version 2.0 (a downgrade)"_s),
                 qPrintable(seen));
        QVERIFY2(seen.contains(u"Photoshop 2024 (25.0) — will not load: unsigned, and debug mode is off"_s),
                 qPrintable(seen));
        QVERIFY2(seen.contains(u"debug mode is off"_s), qPrintable(seen));
        QVERIFY(cancelDefault);
        QVERIFY(windowModal);
        QVERIFY(m_fixture->standIn().scripts.empty());
        QCOMPARE(MessageBox::takeAnswered().size(), 0);
        // Finding "\"2.0\"" in the installed manifest shows the older package was not written over
        // it.
        QVERIFY(readFile(installed / "CSXS" / "manifest.xml").find("\"2.0\"") != std::string::npos);
    }

    // Every install is summed up: where it goes, where it loads, the signature and the size.
    void summaryTellsWhatToDecideOrKnow_data() {
        // The icon is stored as an int holding a QMessageBox icon value; expected is a line the
        // summary must contain.
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("expected");
        QTest::newRow("new, fits, unsigned") << u"[20,99]"_s << int(QMessageBox::Information)
                                             << u"Photoshop 2024 (25.0) — will not load: unsigned"_s;
        // [26,99] leaves out the installed host version, 25.0, so the summary warns and makes
        // Cancel the default.
        QTest::newRow("no fitting host") << u"[26,99]"_s << int(QMessageBox::Warning)
                                         << u"Photoshop 2024 (25.0) — will not load: it takes 26 to 99"_s;
    }
    void summaryTellsWhatToDecideOrKnow() {
        QFETCH(QString, range);
        QFETCH(int, icon);
        QFETCH(QString, expected);
        // The summary should ask, with Cancel as the default, exactly when its icon is a warning.
        const bool asking = icon == int(QMessageBox::Warning);
        // One answer, for the outcome message after the install.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        m_window->installPackage(package("Tone.zxp", tonePackage("1.0", range.toStdString())));
        waitUntilIdle();
        // Exactly one summary, since nothing changed the scope.
        const QList<MessageBox::Request> summaries = InstallSummary::takeShown();
        QCOMPARE(summaries.size(), 1);
        QCOMPARE(int(summaries[0].icon), icon);
        QCOMPARE(summaries[0].cancelIsDefault, asking);
        const QString& told = summaries[0].informative;
        QVERIFY2(told.contains(expected), qPrintable(told));
        QVERIFY2(
            told.contains(u"Tone 1.0: new here; no copy of it is installed yet\nBundle ID: com.example.Tone\n"
                          u"Goes into: "_s +
                          toQString(m_fixture->folders().extensionsFolder() / "Tone")),
            qPrintable(told));
        QVERIFY(told.contains(u"Signature: unsigned"_s));
        QVERIFY2(told.contains(u"Package: Tone.zxp, "_s), qPrintable(told));
        // Both rows end with the package installed, the warning case included.
        QVERIFY(fs::exists(m_fixture->folders().extensionsFolder() / "Tone" / "index.html"));
    }

    // "For me" on the summary: the package is checked again for the user's folder, summed up
    // again, installed there; the choice is remembered and File > Install For agrees.
    void scopeChosenOnTheSummaryIsUsedAndRemembered() {
        // The window starts with the system scope, and the first summary is for the shared folder.
        QCOMPARE(m_window->installScope(), Scope::System);
        // The standing User scope works like choosing "For me" on the summary: the package is
        // checked again for the user's folder, which brings a second summary.
        InstallSummary::setStandingScope(Scope::User);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        m_window->installPackage(package("Tone.zxp", tonePackage("1.0")));
        waitUntilIdle();
        const QList<MessageBox::Request> summaries = InstallSummary::takeShown();
        // summaries[0] names the shared folder and summaries[1] the user's folder; only the second
        // is installed.
        QCOMPARE(summaries.size(), 2);
        QVERIFY(
            summaries[0].informative.contains(toQString(m_fixture->folders().extensionsFolder() / "Tone")));
        QVERIFY(summaries[1].informative.contains(
            toQString(m_fixture->folders().userExtensionsFolder() / "Tone")));
        QVERIFY(fs::exists(m_fixture->folders().userExtensionsFolder() / "Tone" / "index.html"));
        QVERIFY(!fs::exists(m_fixture->folders().extensionsFolder() / "Tone"));
        // No script ran, since the user's folder needs none.
        QVERIFY(m_fixture->standIn().scripts.empty());
        QCOMPARE(m_window->installScope(), Scope::User);
        QVERIFY(App::instance()->mainMenuBar()->item(u"InstallForMeOnly"_s)->isChecked());
        QCOMPARE(rememberedScope(), Scope::User);

        // The menu's choice is remembered too, and a new window starts with it.
        App::instance()->mainMenuBar()->item(u"InstallForAllUsers"_s)->trigger();
        // Each trigger of a scope menu item is remembered at once.
        QCOMPARE(rememberedScope(), Scope::System);
        App::instance()->mainMenuBar()->item(u"InstallForMeOnly"_s)->trigger();
        // The window is deleted and mainWindow() builds a new one, which starts with the User
        // scope remembered from the last trigger.
        delete App::instance()->existingMainWindow();
        m_window = App::instance()->mainWindow();
        QCOMPARE(m_window->installScope(), Scope::User);
    }

    // The real summary has the keyboard as it opens: Return presses its default, Escape cancels,
    // and its scope buttons show the scope asked about.
    void summaryTakesTheKeyboardAsItOpens_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("installed");
        // The key is kept as an int and cast back with Qt::Key when it is sent.
        QTest::newRow("Return installs") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << false;
    }
    void summaryTakesTheKeyboardAsItOpens() {
        QFETCH(int, key);
        QFETCH(bool, installed);
        InstallSummary::setStandingAnswer(std::nullopt);
        // Used only when Return installs, which is why one answer or none is expected at the end.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        bool focused = false;
        bool allUsers = false;
        whenModalShown(u"InstallSummary"_s, [&](QWidget* widget) {
            auto* box = qobject_cast<SummaryDialog*>(widget);
            QVERIFY(box != nullptr);
            // The window scope is System, so "for all users" must be the checked scope button.
            allUsers = box->forAllUsersButton()->isChecked() && !box->forMeButton()->isChecked();
            // Waits, inside the hook, until focus reaches the install button; the key then goes to
            // whatever has focus.
            QTRY_VERIFY(QApplication::focusWidget() == box->installButton());
            focused = true;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        });
        m_window->installPackage(package("Tone.zxp", tonePackage("1.0")));
        waitUntilIdle();
        QVERIFY(focused);
        QVERIFY(allUsers);
        QCOMPARE(fs::exists(m_fixture->folders().extensionsFolder() / "Tone" / "index.html"), installed);
        QCOMPARE(MessageBox::takeAnswered().size(), installed ? 1 : 0);
    }

    // A validly signed package is summed up too; an expired one asks, Cancel first, with its risk
    // in one sentence and its dates in the user's locale.
    void signedPackagesAreSummedUpToo_data() {
        QTest::addColumn<int>("toDays");
        QTest::addColumn<bool>("asking");
        QTest::addColumn<QString>("expected");
        QTest::newRow("valid") << 365 << false << u"Signature: valid, signed by UI Signer (self-signed"_s;
        QTest::newRow("expired") << -10 << true
                                 << u"Signature: expired, signed by UI Signer; the certificate ran out on "_s;
    }
    void signedPackagesAreSummedUpToo() {
        // These rows need the signing tool, so without it they are skipped.
        if (!SigningKit::toolAvailable()) {
            QSKIP("xmlsec1 is not installed");
        }
        QFETCH(int, toDays);
        QFETCH(bool, asking);
        QFETCH(QString, expected);
        const fs::path folder = m_fixture->sandbox().root() / "signing" / "Tone";
        writeFile(folder / "CSXS" / "manifest.xml",
                  manifestXml("com.example.Tone", "Tone", "1.0", {{"PHXS", "[20,99]"}}));
        writeFile(folder / "index.html", "<html></html>");
        const fs::path keys = m_fixture->sandbox().root() / "signing" / "key";
        fs::create_directories(keys);
        // toDays sets when the certificate ends: 365 is still valid and -10 has already run out.
        SigningKit(keys, "UI Signer", -400, toDays).sign(folder);
        const fs::path file = m_fixture->sandbox().root() / "packages" / "Tone.zxp";
        fs::create_directories(file.parent_path());
        packFolder(folder).write(file);
        // Cancel stands for every summary, so neither row installs anything, as the last check
        // confirms.
        InstallSummary::setStandingAnswer(MessageBox::Answer::Cancel);

        m_window->installPackage(file);
        waitUntilIdle();

        const QList<MessageBox::Request> summaries = InstallSummary::takeShown();
        QCOMPARE(summaries.size(), 1);
        // Text and informative are joined, so the expected line may be in either part.
        const QString told = summaries[0].text + u"\n"_s + summaries[0].informative;
        QVERIFY2(told.contains(expected), qPrintable(told));
        QCOMPARE(summaries[0].cancelIsDefault, asking);
        QCOMPARE(summaries[0].text.contains(
                     u"If you go on, host applications refuse to load it unless debug mode is on."_s),
                 asking);
        // No ISO-style date such as "2024-01-31T" may appear; dates are to be shown in the user's
        // locale.
        QVERIFY2(!told.contains(QRegularExpression(u"\\d{4}-\\d{2}-\\d{2}T"_s)), qPrintable(told));
        QVERIFY(!fs::exists(m_fixture->folders().extensionsFolder() / "Tone"));
    }

    // A refused package is told why; nothing is asked and nothing runs.
    void refusedPackageRunsNothing() {
        // The zip has no CSXS/manifest.xml, so the package is refused before any summary.
        ZipWriter zip;
        zip.addDeflated("readme.txt", "no manifest here");
        // One answer, for the warning that says why it was refused.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        m_window->installPackage(package("Notes.zxp", toString(zip.bytes())));
        waitUntilIdle();
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Warning);
        QCOMPARE(shown[0].text, u"Notes.zxp could not be installed."_s);
        // A refused package gets no summary, runs no script and leaves both folders empty.
        QVERIFY(InstallSummary::takeShown().isEmpty());
        QVERIFY(m_fixture->standIn().scripts.empty());
        QVERIFY(fs::is_empty(m_fixture->folders().extensionsFolder()));
        QVERIFY(fs::is_empty(m_fixture->folders().temporary));
    }

    // For me only: the user's own folder, no script, no password; the list marks it.
    void installForMeOnlyNeedsNoRunner() {
        QCOMPARE(m_window->installScope(), Scope::System);
        // Engine is built here only to turn debug mode on before the window installs; the window's
        // own install does the rest.
        Engine(m_fixture->folders(), nullptr).setDebugMode(true);  // so that the unsigned panel loads
        m_window->setInstallScope(Scope::User);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        m_window->installPackage(package("Tone.zxp", tonePackage("1.0")));
        waitUntilIdle();
        QVERIFY(m_fixture->standIn().scripts.empty());
        QVERIFY(fs::exists(m_fixture->folders().userExtensionsFolder() / "Tone" / "index.html"));
        QVERIFY(!fs::exists(m_fixture->folders().extensionsFolder() / "Tone"));
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].informative.contains(u"Tone 1.0 will load in Photoshop 2024 (25.0)."_s),
                 qPrintable(shown[0].informative));
        QVERIFY(InstallSummary::takeShown().value(0).informative.contains(
            u"Goes into: "_s + toQString(m_fixture->folders().userExtensionsFolder() / "Tone")));
        // Polled, because the list is filled in after the install ends.
        QTRY_COMPARE(m_window->extensions()->columnTexts(MainWindow::ScopeColumn), QStringList{u"Only me"_s});
    }

    // A package made for no host installed here was placed, not "installed successfully"; the
    // message says when it will load, and never sends the user to Window > Extensions.
    void packageForNoInstalledHostIsToldItWasPlaced_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("expected");
        // Only the kPhotoshop host is added in init, so ILST names a host that is not installed.
        QTest::newRow("host not installed")
            << u"ILST"_s << u"[20,99]"_s
            << u"Tone 1.0 was placed. It will load once a host application it is made for is installed: "
               u"Illustrator 20 to 99."_s;
        // PHXS is installed, but [26,99] leaves out its version, 25.0.
        QTest::newRow("host version out of range")
            << u"PHXS"_s << u"[26,99]"_s
            << u"Tone 1.0 was placed, but no installed host application will load it yet."_s;
    }
    void packageForNoInstalledHostIsToldItWasPlaced() {
        QFETCH(QString, code);
        QFETCH(QString, range);
        QFETCH(QString, expected);
        ZipWriter zip;
        zip.addDeflated("CSXS/manifest.xml", manifestXml("com.example.Tone", "Tone", "1.0",
                                                         {{code.toStdString(), range.toStdString()}}));
        zip.addDeflated("index.html", "tone");
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        m_window->installPackage(package("Tone.zxp", toString(zip.bytes())));
        waitUntilIdle();
        QVERIFY(fs::exists(m_fixture->folders().extensionsFolder() / "Tone" / "index.html"));
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"Tone was placed, but does not load yet"_s);
        QVERIFY2(shown[0].informative.contains(expected), qPrintable(shown[0].informative));
        // Neither wording may appear: the message says when it will load and does not send the
        // user to Window > Extensions.
        QVERIFY2(!shown[0].informative.contains(u"none of them is installed"_s),
                 qPrintable(shown[0].informative));
        QVERIFY2(!shown[0].informative.contains(u"Window > Extensions"_s), qPrintable(shown[0].informative));
    }

    // A reinstall goes ahead and says so among the warnings of its outcome.
    void outcomeListsTheWarnings() {
        // The same version 1.0 is already installed, so this install is a reinstall and ends with
        // a warning.
        m_fixture->sandbox().addExtension(
            "Tone", manifestXml("com.example.Tone", "Tone", "1.0", {{"PHXS", "[20,99]"}}));
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        m_window->installPackage(package("Tone.zxp", tonePackage("1.0")));
        waitUntilIdle();
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"Extension installed with warnings"_s);
        QVERIFY2(shown[0].informative.contains(u"Warnings:\n• Tone 1.0 is installed already"_s),
                 qPrintable(shown[0].informative));
    }

    // Both folders are listed, each row with its scope; the signature column and the pane fill in.
    void listShowsBothScopes() {
        // Tone sits in both folders with the same manifest; Grid is only in the user's folder.
        const std::string manifest = manifestXml("com.example.Tone", "Tone", "1.0", {{"PHXS", "[20,99]"}});
        m_fixture->sandbox().addExtension("Tone", manifest);
        std::string needing = manifestXml("com.example.Grid", "Grid", "2.0", {{"PHXS", "[20,99]"}});
        // Inserts a RequiredRuntimeList just before the indented closing ExecutionEnvironment tag;
        // replace with length 0 inserts without removing. It relies on the manifest containing
        // that exact indented tag.
        needing.replace(needing.find("  </ExecutionEnvironment>"), 0,
                        "    <RequiredRuntimeList><RequiredRuntime Name=\"CSXS\" Version=\"11.0\"/>"
                        "</RequiredRuntimeList>\n");
        m_fixture->sandbox().addExtension("Grid", needing, ExtensionScope::User);
        m_fixture->sandbox().addExtension("Tone", manifest, ExtensionScope::User);
        m_window->refresh();
        ListBox* list = m_window->extensions();
        // The rows come in this order: Tone from the shared folder, then Grid and Tone from the
        // user's folder.
        QCOMPARE(list->columnTexts(MainWindow::NameColumn), (QStringList{u"Tone"_s, u"Grid"_s, u"Tone"_s}));
        QCOMPARE(list->columnTexts(MainWindow::ScopeColumn),
                 (QStringList{u"All users"_s, u"Only me"_s, u"Only me"_s}));
        // Polled, because signatures are verified in the background and the column fills in later.
        QTRY_COMPARE(list->columnTexts(MainWindow::SignatureColumn),
                     (QStringList{u"unsigned"_s, u"unsigned"_s, u"unsigned"_s}));
        // Row 1 is Grid, from the user's folder.
        list->setCurrentItem(list->topLevelItem(1));
        ExtensionDetailsPane* details = m_window->detailsPane();
        QCOMPARE(details->value(u"Scope"_s), u"Your folder (only you)"_s);
        // Read from the RequiredRuntime version inserted above.
        QCOMPARE(details->value(u"Needs CEP"_s), u"11.0"_s);
        QCOMPARE(details->value(u"Folder"_s),
                 toQString(m_fixture->folders().userExtensionsFolder() / "Grid"));
    }

    // Removing from the user's own folder runs no script and asks no password.
    void userExtensionIsRemovedWithoutTheRunner() {
        const fs::path folder = m_fixture->sandbox().addExtension(
            "Tone", manifestXml("com.example.Tone", "Tone", "1.0", {{"PHXS", "[20,99]"}}),
            ExtensionScope::User);
        m_window->refresh();
        m_window->extensions()->setCurrentItem(m_window->extensions()->topLevelItem(0));
        // Two answers in order: the removal is confirmed, then the result is closed, which makes
        // value(1) the result text.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        m_window->uninstallSelected();
        waitUntilIdle();
        QVERIFY(!fs::exists(folder));
        QVERIFY(m_fixture->standIn().scripts.empty());
        QCOMPARE(MessageBox::takeAnswered().value(1).text, u"Tone was removed successfully."_s);
    }

    // The menu item asks first, then writes the user's preferences under the sandbox root.
    void debugModeItemSwitchesThePreferences() {
        // The item must exist, be checkable and start unchecked.
        QAction* item = App::instance()->mainMenuBar()->item(u"DebugModeItem");
        QVERIFY(item != nullptr && item->isCheckable());
        QVERIFY(!item->isChecked());
        // The preferences file sits under the sandbox's userLibrary, so the test never touches
        // real preferences.
        const fs::path preferences =
            m_fixture->folders().userLibrary / "Preferences" / "com.adobe.CSXS.11.plist";

        // Cancelling the confirmation leaves the item unchecked and writes no file.
        MessageBox::setNextAnswer(MessageBox::Answer::Cancel);
        item->trigger();
        QVERIFY(!item->isChecked());
        QVERIFY(!fs::exists(preferences));

        // Accepting turns it on; asked[1] is this second confirmation.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        item->trigger();
        QVERIFY(item->isChecked());
        QVERIFY(readFile(preferences).find("PlayerDebugMode") != std::string::npos);
        const QList<MessageBox::Request> asked = MessageBox::takeAnswered();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[1].title, u"Turn on debug mode?"_s);
        QVERIFY(asked[1].informative.contains(u"not signed"_s));

        // An answer is queued in case turning it off also asks; afterwards the file no longer
        // holds PlayerDebugMode.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        item->trigger();
        QVERIFY(!item->isChecked());
        QVERIFY(readFile(preferences).find("PlayerDebugMode") == std::string::npos);
    }

private:
    // Searches only the products list, matching column-0 text exactly; a failed QVERIFY returns
    // from this helper only.
    void selectRow(const QString& text) {
        const QList<QTreeWidgetItem*> rows = m_window->products()->findItems(text, Qt::MatchExactly);
        QVERIFY(!rows.isEmpty());
        m_window->products()->setCurrentItem(rows.first());
    }
    // Writes the bytes under the sandbox's packages folder and returns that path.
    fs::path package(const std::string& name, const std::string& bytes) const {
        return writeBytes(m_fixture->sandbox().root() / "packages" / name, bytes);
    }
    // Polls isBusy for up to 10 s, keeping the event loop running so background work can finish.
    void waitUntilIdle() const { QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 10000); }

    std::unique_ptr<UiFixture> m_fixture;
    MainWindow* m_window = nullptr;
};

PLUGWELL_UI_TEST(CheckFlowTest);

}  // namespace plugwell::test

#include "CheckFlowTest.moc"
