#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "HostFixture.h"
#include "Packages.h"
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

namespace plugwell::test {
namespace fs = std::filesystem;
using namespace Qt::Literals::StringLiterals;

namespace {

// A plain package of "Tone" (com.example.Tone) in `version`, for Photoshop in `range`.
std::string tonePackage(const std::string& version, const std::string& range = "[20,99]") {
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
        const fs::path installed = m_fixture->sandbox().addExtension(
            "Tone", manifestXml("com.example.Tone", "Tone", "2.0", {{"PHXS", "[20,99]"}}));
        InstallSummary::setStandingAnswer(std::nullopt);
        QString seen;
        bool cancelDefault = false;
        bool windowModal = false;
        whenModalShown(u"InstallSummary"_s, [&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box != nullptr);
            seen = box->objectName() + u" | "_s + box->text() + u" | "_s + box->informativeText();
            windowModal = box->windowModality() == Qt::WindowModal && box->parentWidget() == m_window;
            cancelDefault = box->defaultButton() == box->button(QMessageBox::Cancel);
            box->defaultButton()->click();
        });
        m_window->installPackage(package("Tone.zxp", tonePackage("1.0")));
        waitUntilIdle();
        QVERIFY2(seen.startsWith(u"InstallSummary | Check this before installing Tone."_s), qPrintable(seen));
        QVERIFY2(seen.contains(u"downgrade: 2.0 is installed"_s), qPrintable(seen));
        QVERIFY2(seen.contains(u"Fits Adobe Photoshop 2024 25.0."_s), qPrintable(seen));
        QVERIFY2(seen.contains(u"debug mode is off"_s), qPrintable(seen));
        QVERIFY(cancelDefault);
        QVERIFY(windowModal);
        QVERIFY(m_fixture->standIn().scripts.empty());
        QCOMPARE(MessageBox::takeAnswered().size(), 0);
        QVERIFY(readFile(installed / "CSXS" / "manifest.xml").find("\"2.0\"") != std::string::npos);
    }

    // Unsigned is a warning, so even a new package that fits is summed up; Install goes ahead.
    void summaryTellsWhatToDecideOrKnow_data() {
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("expected");
        QTest::newRow("new, fits, unsigned")
            << u"[20,99]"_s << int(QMessageBox::Information) << u"Fits Adobe Photoshop 2024 25.0."_s;
        QTest::newRow("no fitting host") << u"[26,99]"_s << int(QMessageBox::Warning)
                                         << u"Fits no installed host; it is for Photoshop 26 to 99."_s;
    }
    void summaryTellsWhatToDecideOrKnow() {
        QFETCH(QString, range);
        QFETCH(int, icon);
        QFETCH(QString, expected);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        m_window->installPackage(package("Tone.zxp", tonePackage("1.0", range.toStdString())));
        waitUntilIdle();
        const QList<MessageBox::Request> summaries = InstallSummary::takeShown();
        QCOMPARE(summaries.size(), 1);
        QCOMPARE(int(summaries[0].icon), icon);
        QVERIFY(!summaries[0].cancelIsDefault);
        QVERIFY2(summaries[0].informative.contains(expected), qPrintable(summaries[0].informative));
        QVERIFY(summaries[0].informative.contains(u"Signature: unsigned"_s));
        QVERIFY(fs::exists(m_fixture->folders().extensionsFolder() / "Tone" / "index.html"));
    }

    // A refused package is told why; nothing is asked and nothing runs.
    void refusedPackageRunsNothing() {
        ZipWriter zip;
        zip.addDeflated("readme.txt", "no manifest here");
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        m_window->installPackage(package("Notes.zxp", toString(zip.bytes())));
        waitUntilIdle();
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Warning);
        QCOMPARE(shown[0].text, u"Notes.zxp could not be installed."_s);
        QVERIFY(InstallSummary::takeShown().isEmpty());
        QVERIFY(m_fixture->standIn().scripts.empty());
        QVERIFY(fs::is_empty(m_fixture->folders().extensionsFolder()));
        QVERIFY(fs::is_empty(m_fixture->folders().temporary));
    }

    // For me only: the user's own folder, no script, no password; the list marks it.
    void installForMeOnlyNeedsNoRunner() {
        QCOMPARE(m_window->installScope(), Scope::System);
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
        QVERIFY2(shown[0].informative.contains(u"Tone 1.0 is installed for Adobe Photoshop 2024."_s),
                 qPrintable(shown[0].informative));
        QVERIFY(
            InstallSummary::takeShown().value(0).informative.contains(u"Where: Your folder (only you)"_s));
        QTRY_COMPARE(m_window->extensions()->columnTexts(MainWindow::ScopeColumn), QStringList{u"Only me"_s});
    }

    // A reinstall goes ahead and says so among the warnings of its outcome.
    void outcomeListsTheWarnings() {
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
        const std::string manifest = manifestXml("com.example.Tone", "Tone", "1.0", {{"PHXS", "[20,99]"}});
        m_fixture->sandbox().addExtension("Tone", manifest);
        std::string needing = manifestXml("com.example.Grid", "Grid", "2.0", {{"PHXS", "[20,99]"}});
        needing.replace(needing.find("  </ExecutionEnvironment>"), 0,
                        "    <RequiredRuntimeList><RequiredRuntime Name=\"CSXS\" Version=\"11.0\"/>"
                        "</RequiredRuntimeList>\n");
        m_fixture->sandbox().addExtension("Grid", needing, ExtensionScope::User);
        m_fixture->sandbox().addExtension("Tone", manifest, ExtensionScope::User);
        m_window->refresh();
        ListBox* list = m_window->extensions();
        // By name; the shared folder's copy first.
        QCOMPARE(list->columnTexts(MainWindow::NameColumn), (QStringList{u"Grid"_s, u"Tone"_s, u"Tone"_s}));
        QCOMPARE(list->columnTexts(MainWindow::ScopeColumn),
                 (QStringList{u"Only me"_s, u"All users"_s, u"Only me"_s}));
        QTRY_COMPARE(list->columnTexts(MainWindow::SignatureColumn),
                     (QStringList{u"unsigned"_s, u"unsigned"_s, u"unsigned"_s}));
        list->setCurrentItem(list->topLevelItem(0));
        ExtensionDetailsPane* details = m_window->detailsPane();
        QCOMPARE(details->value(u"Scope"_s), u"Your folder (only you)"_s);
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
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        m_window->uninstallSelected();
        waitUntilIdle();
        QVERIFY(!fs::exists(folder));
        QVERIFY(m_fixture->standIn().scripts.empty());
        QCOMPARE(MessageBox::takeAnswered().value(1).text, u"Extension removed successfully"_s);
    }

    // The menu item asks first, then writes the user's preferences under the sandbox root.
    void debugModeItemSwitchesThePreferences() {
        QAction* item = App::instance()->mainMenuBar()->item(u"DebugModeItem");
        QVERIFY(item != nullptr && item->isCheckable());
        QVERIFY(!item->isChecked());
        const fs::path preferences =
            m_fixture->folders().userLibrary / "Preferences" / "com.adobe.CSXS.11.plist";

        MessageBox::setNextAnswer(MessageBox::Answer::Cancel);
        item->trigger();
        QVERIFY(!item->isChecked());
        QVERIFY(!fs::exists(preferences));

        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        item->trigger();
        QVERIFY(item->isChecked());
        QVERIFY(readFile(preferences).find("PlayerDebugMode") != std::string::npos);
        const QList<MessageBox::Request> asked = MessageBox::takeAnswered();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[1].title, u"Turn on debug mode?"_s);
        QVERIFY(asked[1].informative.contains(u"not signed"_s));

        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        item->trigger();
        QVERIFY(!item->isChecked());
        QVERIFY(readFile(preferences).find("PlayerDebugMode") == std::string::npos);
    }

private:
    void selectRow(const QString& text) {
        const QList<QTreeWidgetItem*> rows = m_window->products()->findItems(text, Qt::MatchExactly);
        QVERIFY(!rows.isEmpty());
        m_window->products()->setCurrentItem(rows.first());
    }
    fs::path package(const std::string& name, const std::string& bytes) const {
        return writeBytes(m_fixture->sandbox().root() / "packages" / name, bytes);
    }
    void waitUntilIdle() const { QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 10000); }

    std::unique_ptr<UiFixture> m_fixture;
    MainWindow* m_window = nullptr;
};

PLUGWELL_UI_TEST(CheckFlowTest);

}  // namespace plugwell::test

#include "CheckFlowTest.moc"
