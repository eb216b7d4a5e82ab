/*
 * Tests App's version constants, its one document type, its startup check of the extensions
 * folder, and its shared windows and menu handlers. The folder check is driven through test hooks.
 * MessageBox answers from a queue filled by setNextAnswer and reports each answered request
 * through takeAnswered. The fixture's group sets the folder group per case, and the fixture's
 * runner records each CommandScript and returns its preset answer. FileDialog works the same way
 * with setNextFileName and takeAnswered.
 */
#include <QAccessible>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <optional>

#include "UiTest.h"
#include "app/App.h"
#include "ui/AboutWindow.h"
#include "ui/DocumentTypes.h"
#include "ui/ExtensionInfo.h"
#include "ui/FileDialog.h"
#include "ui/LicenseWindow.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"

namespace plugwell::test {
namespace fs = std::filesystem;
using namespace Qt::Literals::StringLiterals;

namespace {

// The exact question text; both the recorded request and the shown box are compared with it
// character for character.
const QString kQuestion = QStringLiteral(
    "Wrong access privileges settings detected on Extensions folder.\n\nPress Fix button to fix it, "
    "otherwise "
    "ethension installation may fail. Fixing the privilege settings requires administrator access.");

#if defined(__APPLE__)
// chown has a different path on macOS, and the repair command must name this platform's.
constexpr const char* kChown = "/usr/sbin/chown";
#else
constexpr const char* kChown = "/bin/chown";
#endif

}  // namespace

class AppTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_fixture = std::make_unique<UiFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // versionText joins kShortVersion and kNonReleaseVersion in parentheses, so 1.2.2 and 27 give
    // "1.2.2 (27)".
    void versionData() {
        QCOMPARE(App::kMajorVersion, 1);
        QCOMPARE(App::kMinorVersion, 2);
        QCOMPARE(App::kBugVersion, 2);
        QCOMPARE(App::kNonReleaseVersion, 27);
        QCOMPARE(App::kStageCode, 0);
        QCOMPARE(QString::fromLatin1(App::kShortVersion), QStringLiteral("1.2.2"));
        QCOMPARE(QString::fromLatin1(App::kLongVersion), QStringLiteral("Plugwell 1.2.2"));
        QCOMPARE(App::versionText(), QStringLiteral("1.2.2 (27)"));
    }

    // The UTI is the bundle id given to the build plus a fixed suffix. The filter is the display
    // name with *.zxp in parentheses, and exactly one type is declared.
    void zxpDocumentType() {
        const DocumentTypes::DocumentType& type = DocumentTypes::adobeZipFormatExtensionPackage();
        QCOMPARE(type.displayName, QStringLiteral("Adobe Zip Format Extension Package"));
        QCOMPARE(type.extension, QStringLiteral(".zxp"));
        QCOMPARE(type.macType, QStringLiteral("MMXP"));
        QCOMPARE(type.macCreator, QStringLiteral("hDmp"));
        QCOMPARE(type.mimeType, QStringLiteral("application/vnd.adobe.air-ucf-package+zip"));
        QCOMPARE(type.uti, QStringLiteral(PLUGWELL_BUNDLE_ID "-Adobe-Zip-Format-Extension-Package"));
        QCOMPARE(type.conformsTo, QStringLiteral("public.data"));
        QVERIFY(type.exported);
        QCOMPARE(DocumentTypes::declaredTypes().size(), 1);
        QCOMPARE(DocumentTypes::fileDialogFilter(),
                 QStringLiteral("Adobe Zip Format Extension Package (*.zxp)"));
    }

    // Only the last suffix counts and case is ignored: .ZXP and .zXp pass, while .zxp.txt and a
    // name ending in zxp without a dot fail.
    void onlyZxpNamesAreAccepted_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("lower case") << QStringLiteral("/tmp/Tone.zxp") << true;
        QTest::newRow("upper case") << QStringLiteral("/tmp/TONE.ZXP") << true;
        QTest::newRow("mixed case") << QStringLiteral("Tone.zXp") << true;
        QTest::newRow("zip") << QStringLiteral("Tone.zip") << false;
        QTest::newRow("zxp inside the name") << QStringLiteral("Tone.zxp.txt") << false;
        QTest::newRow("no dot") << QStringLiteral("Tonezxp") << false;
    }
    void onlyZxpNamesAreAccepted() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(DocumentTypes::isAcceptedFile(name), accepted);
    }

    // A question comes only when the group equals wheel ignoring case and the folder exists; an
    // empty group or any other name asks nothing.
    void startupQuestionOnlyWhenTheFolderBelongsToWheel_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<bool>("asked");
        QTest::newRow("wheel") << QStringLiteral("wheel") << true << true;
        QTest::newRow("WHEEL in capitals") << QStringLiteral("WHEEL") << true << true;
        QTest::newRow("admin") << QStringLiteral("admin") << true << false;
        QTest::newRow("staff") << QStringLiteral("staff") << true << false;
        QTest::newRow("group without a name") << QString() << true << false;
        QTest::newRow("wheel, but no extensions folder") << QStringLiteral("wheel") << false << false;
    }
    void startupQuestionOnlyWhenTheFolderBelongsToWheel() {
        QFETCH(QString, group);
        QFETCH(bool, folderExists);
        QFETCH(bool, asked);
        if (folderExists) {
            fs::create_directories(m_fixture->sandbox().extensionsFolder());
        }
        // Each row's group goes to the fixture before the check runs.
        m_fixture->group = group.toStdString();
        // An unexpected box takes this answer instead of blocking the test.
        MessageBox::setNextAnswer(MessageBox::Answer::Cancel);

        App::instance()->checkExtensionsFolder();

        // The number of answered requests is the number of boxes the check showed.
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(shown[0].icon, QMessageBox::Question);
            QCOMPARE(shown[0].title, QStringLiteral("Wrong privileges"));
            QCOMPARE(shown[0].text, kQuestion);
            QCOMPARE(shown[0].actionCaption, QStringLiteral("Fix"));
            QVERIFY(shown[0].withCancel);
        }
        // Whether the check asked and got Cancel or asked nothing, no privileged script may be
        // recorded.
        QVERIFY(m_fixture->runner().scripts.empty());
    }

    void fixChangesOnlyTheGroupOfThatOneFolder() {
        const fs::path folder = m_fixture->sandbox().extensionsFolder();
        fs::create_directories(folder);
        m_fixture->group = "wheel";
        // Action presses Fix, so the check goes on to the repair.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        App::instance()->checkExtensionsFolder();

        const std::vector<CommandScript>& scripts = m_fixture->runner().scripts;
        QCOMPARE(scripts.size(), std::size_t{1});
        QCOMPARE(scripts[0].commands().size(), std::size_t{1});
        const Command& command = scripts[0].commands()[0];
        QCOMPARE(command.program, std::string(kChown));
        // With nothing before the colon, chown changes only the group; the folder path stays one
        // argument even with spaces.
        QCOMPARE(command.arguments, (std::vector<std::string>{":admin", folder.string()}));
        // Only the question was shown: a successful repair adds no further box.
        QCOMPARE(MessageBox::takeAnswered().size(), 1);
    }

    void repairOutcome_data() {
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("errorOutput");
        QTest::addColumn<QString>("reported");  // a text the failure message holds; empty: no message
        QTest::newRow("repaired") << 0 << false << QString() << QString();
        QTest::newRow("password prompt cancelled")
            << 1 << true << QStringLiteral("execution error: User canceled. (-128)") << QString();
        QTest::newRow("command failed") << 1 << false << QStringLiteral("chown: invalid group: ':admin'")
                                        << QStringLiteral("chown: invalid group: ':admin'");
        QTest::newRow("failed without a word")
            << 2 << false << QString() << QStringLiteral("exited with status 2");
    }
    void repairOutcome() {
        QFETCH(int, exitStatus);
        QFETCH(bool, cancelled);
        QFETCH(QString, errorOutput);
        QFETCH(QString, reported);
        const fs::path folder = m_fixture->sandbox().extensionsFolder();
        fs::create_directories(folder);
        m_fixture->group = "wheel";
        // The runner's answer is the repair's outcome: exit status, output, error output, and
        // whether the password prompt was cancelled.
        m_fixture->runner().answer = RunResult{exitStatus, {}, errorOutput.toStdString(), cancelled};
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        // Two Action answers are queued because a failed repair shows a second box.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        App::instance()->checkExtensionsFolder();

        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        // A cancelled prompt, like success, shows only the question. A failure's warning names the
        // folder and either the error output or, with none, the exit status, as in "exited with
        // status 2".
        QCOMPARE(shown.size(), reported.isEmpty() ? 1 : 2);
        if (!reported.isEmpty()) {
            QCOMPARE(shown[1].icon, QMessageBox::Warning);
            QVERIFY2(shown[1].text.contains(QString::fromStdString(folder.string())),
                     qPrintable(shown[1].text));
            QVERIFY2(shown[1].text.contains(reported), qPrintable(shown[1].text));
        }
    }

    void questionIsAModalBoxOfTheMainWindowWithFixAsDefault() {
        fs::create_directories(m_fixture->sandbox().extensionsFolder());
        m_fixture->group = "wheel";
        App* app = App::instance();
        bool checked = false;
        // The callback inspects the real box: a window-modal child of the main window, Fix as
        // default, Cancel for Escape. It then clicks Cancel, so no repair runs.
        whenModalShown([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box != nullptr);
            QCOMPARE(box->parentWidget(), app->mainWindow());
            QCOMPARE(box->windowModality(), Qt::WindowModal);
            QCOMPARE(box->icon(), QMessageBox::Question);
            QCOMPARE(box->text(), kQuestion);
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("Fix"));
            QCOMPARE(box->escapeButton(), box->button(QMessageBox::Cancel));
            checked = true;
            box->button(QMessageBox::Cancel)->click();
        });

        app->checkExtensionsFolder();

        // checked proves the box appeared; without it, assertions inside a callback that never ran
        // would pass unnoticed.
        QVERIFY(checked);
        QVERIFY(m_fixture->runner().scripts.empty());
    }

    void sharedInstancesAreMadeOnFirstUse() {
        App* app = App::instance();
        // No main window exists until mainWindow() is first called; that call makes and shows it,
        // and later calls return the same one.
        QVERIFY(app->existingMainWindow() == nullptr);
        MainWindow* window = app->mainWindow();
        QCOMPARE(app->mainWindow(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(app->aboutWindow(), app->aboutWindow());
        QCOMPARE(app->aboutWindow()->parentWidget(), window);
#if !defined(Q_OS_MACOS)
        QCOMPARE(window->menuBar(), app->mainMenuBar());
#endif
        // The window's install item is the same object as the menu bar's item named InstallItem.
        QCOMPARE(window->installItem(), app->mainMenuBar()->item(u"InstallItem"));

        // A window made after the first is gone works as the first did, menus included.
        window->close();
        // QTRY_VERIFY retries while processing events, since the closed window may be destroyed
        // after close() returns.
        QTRY_VERIFY(app->existingMainWindow() == nullptr);
        MainWindow* second = app->mainWindow();
        QVERIFY(second != nullptr);
        // An empty name answers the dialog without choosing a file; the recorded request shows the
        // new window's item still reached the dialog.
        FileDialog::setNextFileName(QString());
        second->installItem()->trigger();
        QCOMPARE(FileDialog::takeAnswered().size(), 1);
    }

    void menuHandlersAnswerTrue() {
        App* app = App::instance();
        FileDialog::setNextFileName(QString());
        // The handler returns true and asks for one file with the package filter.
        QVERIFY(app->installItemTriggered());
        const QList<FileDialog::Request> asked = FileDialog::takeAnswered();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].filter, DocumentTypes::fileDialogFilter());

        // The callback closes the about window when it appears, after which the handler's result
        // is checked.
        whenModalShown([](QWidget* about) { about->close(); });
        QVERIFY(app->aboutItemTriggered());
    }

    void programAndArgumentsRunAsOneCommand() {
        // The preset answer's output is what runPrivileged hands back.
        m_fixture->runner().answer->output = "done";
        const RunResult result = App::instance()->runPrivileged("/bin/rm", {"-rf", "/tmp/a b"});
        QCOMPARE(result.output, std::string("done"));
        const std::vector<CommandScript>& scripts = m_fixture->runner().scripts;
        QCOMPARE(scripts.size(), std::size_t{1});
        QCOMPARE(scripts[0].commands().size(), std::size_t{1});
        QCOMPARE(scripts[0].commands()[0].program, std::string("/bin/rm"));
        // The path with a space stays one argument, because the program and arguments are recorded
        // apart rather than joined into one line.
        QCOMPARE(scripts[0].commands()[0].arguments, (std::vector<std::string>{"-rf", "/tmp/a b"}));
    }

    // A first start on a machine with nothing installed says what the app is for, how to begin,
    // and that no host application is there.
    void aFirstStartWithNothingInstalledSaysWhatToDo() {
        MainWindow* window = App::instance()->mainWindow();
        // With no hosts found, the pinned row is selected and the extensions list is empty, so its
        // placeholder shows.
        QCOMPARE(window->products()->selectedTag(), std::optional<int>(ListBox::kPinnedTag));
        QCOMPARE(window->extensions()->topLevelItemCount(), 0);
        const QString hint = window->extensions()->placeholderText();
        QVERIFY2(hint.startsWith(u"Plugwell installs extensions for Adobe applications"_s), qPrintable(hint));
        QVERIFY2(hint.contains(u"Install…"_s), qPrintable(hint));
        QVERIFY2(hint.contains(u"No Adobe application is installed"_s), qPrintable(hint));
        // Where the hosts would be, a note that cannot be chosen.
        QCOMPARE(window->products()->columnTexts(),
                 (QStringList{u"All extensions"_s, u"No Adobe application found"_s}));
        // Row 1 has no item flags, so it can be neither selected nor enabled.
        QCOMPARE(window->products()->topLevelItem(1)->flags(), Qt::NoItemFlags);
    }

    void textsReadByScreenReadersHaveNames() {
        // The license text's name is read through Qt's accessibility interface, which is how a
        // screen reader finds it.
        QCOMPARE(QAccessible::queryAccessibleInterface(
                     App::instance()->licenseWindow()->findChild<QPlainTextEdit*>())
                     ->text(QAccessible::Name),
                 u"License text"_s);
        QCOMPARE(App::instance()->extensionInfo()->extensionDescription()->accessibleName(),
                 u"Description"_s);
        QCOMPARE(App::instance()->aboutWindow()->accessibleName(), u"About Plugwell"_s);
    }

private:
    std::unique_ptr<UiFixture> m_fixture;
};

PLUGWELL_UI_TEST(AppTest);

}  // namespace plugwell::test

#include "AppTest.moc"
