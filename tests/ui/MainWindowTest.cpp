/*
 * UI tests for the main window: the host list built from catalogue files, the extension list that
 * follows the chosen host, toolbar and context-menu state, the refresh timer, recovery messages
 * and layout geometry. init builds a fresh UiFixture with Photoshop, Illustrator and InDesign
 * hosts and four extensions, one of which declares no host; most tests take the window from App.
 * Message boxes and file dialogs are answered from queues filled before an action and read back
 * afterwards. One test builds its own window over RecordingServices to see which application calls
 * the toolbar items make.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include "HostFixture.h"
#include "UiTest.h"
#include "app/App.h"
#include "ui/ApplicationServices.h"
#include "ui/ExtensionDetailsPane.h"
#include "ui/FileDialog.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainToolbar.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"

namespace plugwell::test {
namespace fs = std::filesystem;
using namespace Qt::Literals::StringLiterals;

namespace {

// Takes the list by value and sorts that, so comparisons ignore row order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Selects the row whose first cell reads `text`; the last such row when there are several.
void selectRow(ListBox* list, const QString& text) {
    const QList<QTreeWidgetItem*> rows = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(!rows.isEmpty(), qPrintable(text));
    list->setCurrentItem(rows.last());
}

// Stands in for the application: records what the window asks of it.
class RecordingServices : public ApplicationServices {
public:
    // Each call appends a tag to calls, so a test can compare the order of what the window asked
    // for.
    void chooseAndInstall() override { calls.append(u"install"_s); }
    void showAbout() override { calls.append(u"about"_s); }
    MainMenuBar* mainMenuBar() override { return &m_menuBar; }
    ExtensionInfo* extensionInfo() override { return nullptr; }
    LicenseWindow* licenseWindow() override { return nullptr; }

    QStringList calls;

private:
    // The menu bar lives as long as the services object, and mainMenuBar hands out its address.
    MainMenuBar m_menuBar;
};

// Centre of the first matching row in viewport coordinates, or a null point when no row matches.
QPoint rowCentre(ListBox* list, const QString& text) {
    const QList<QTreeWidgetItem*> rows = list->findItems(text, Qt::MatchExactly);
    return rows.isEmpty() ? QPoint() : list->visualItemRect(rows.first()).center();
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_fixture = std::make_unique<UiFixture>();
        const Sandbox& box = m_fixture->sandbox();
        addHosts(box, {kPhotoshop, kIllustrator, kInDesign});
        // Vector declares "ilst" in lower case and Orphan declares no host, so the list's filter
        // meets both a case difference and a record without hosts.
        box.addExtension("tone", manifestXml("com.example.tone", "Tone", "1.0.0", {{"PHXS", "[20.0,99.9]"}}));
        box.addExtension("grid", manifestXml("com.example.grid", "Grid", "2.1",
                                             {{"PHXS", "[20.0,99.9]"}, {"ILST", "[20.0,99.9]"}}));
        box.addExtension("vector",
                         manifestXml("com.example.vector", "Vector", "0.9", {{"ilst", "[20.0,99.9]"}}));
        box.addExtension("orphan", manifestXml("com.example.orphan", "Orphan", "3.0", {}));
    }
    void cleanup() { m_fixture.reset(); }

    void hostListComesFromTheCatalogueFiles() {
        MainWindow* window = App::instance()->mainWindow();
        QStringList rows = window->products()->columnTexts();
        // Row 0 is always the fixed "All extensions" entry; the host rows after it may come in any
        // order.
        QCOMPARE(rows.takeFirst(), u"All extensions"_s);
        QCOMPARE(sorted(rows), (QStringList{u"Adobe Illustrator 2024"_s, u"Adobe InDesign 2024"_s,
                                            u"Adobe Photoshop 2024"_s}));
        // At start nothing is selected and the extension list is empty.
        QVERIFY(!window->products()->selectedTag());
        QCOMPARE(window->extensions()->topLevelItemCount(), 0);
    }

    void twoCatalogueFilesForOneHostGiveTwoRowsWithTheirOwnRecords() {
        // A second catalogue file for PHXS, version 26.0, next to the one from init.
        addHosts(m_fixture->sandbox(),
                 {{"{PHXS-26}.xml", "PHXS", "Adobe Photoshop 2024", "26.0", "photoshop-2025"}});
        MainWindow* window = App::instance()->mainWindow();
        ListBox* products = window->products();
        QStringList versions;
        // Row 0 is "All extensions", so host rows start at 1; each row's UserRole tag indexes
        // hosts().
        for (int row = 1; row < products->topLevelItemCount(); ++row) {
            const int tag = products->topLevelItem(row)->data(0, Qt::UserRole).toInt();
            const AdobeApp& host = window->hosts().at(static_cast<std::size_t>(tag));
            QCOMPARE(products->topLevelItem(row)->text(0), QString::fromStdString(host.name));
            if (host.signature == "PHXS") {
                versions.append(QString::fromStdString(host.version));
            }
        }
        // Five rows: "All extensions", the three hosts from init and the added one.
        QCOMPARE(products->topLevelItemCount(), 5);
        QCOMPARE(sorted(versions), (QStringList{u"25.0"_s, u"26.0"_s}));
    }

    void extensionListFollowsTheSelectedHost_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("versions");
        // Names and versions are sorted apart, so the two lists do not line up row by row.
        QTest::newRow("Photoshop") << QStringLiteral("Adobe Photoshop 2024")
                                   << QStringList{u"Grid"_s, u"Tone"_s} << QStringList{u"1.0.0"_s, u"2.1"_s};
        // Vector is listed under Illustrator although its manifest says "ilst".
        QTest::newRow("Illustrator, codes in any case")
            << QStringLiteral("Adobe Illustrator 2024") << QStringList{u"Grid"_s, u"Vector"_s}
            << QStringList{u"0.9"_s, u"2.1"_s};
        QTest::newRow("a host no extension declares")
            << QStringLiteral("Adobe InDesign 2024") << QStringList{} << QStringList{};
    }
    void extensionListFollowsTheSelectedHost() {
        QFETCH(QString, host);
        QFETCH(QStringList, names);
        QFETCH(QStringList, versions);
        MainWindow* window = App::instance()->mainWindow();
        selectRow(window->products(), host);

        ListBox* extensions = window->extensions();
        QCOMPARE(sorted(extensions->columnTexts(0)), names);
        QCOMPARE(sorted(extensions->columnTexts(1)), versions);
        // Every extension stays in the records, the one without hosts too; rows point into them.
        QCOMPARE(window->installedExtensions().size(), std::size_t{4});
        // Each row's tag indexes installedExtensions; the names must agree.
        for (int row = 0; row < extensions->topLevelItemCount(); ++row) {
            const int tag = extensions->topLevelItem(row)->data(0, Qt::UserRole).toInt();
            QCOMPARE(
                extensions->topLevelItem(row)->text(0),
                QString::fromStdString(window->installedExtensions().at(static_cast<std::size_t>(tag)).name));
        }
        // With no operation running, the progress bar stays hidden.
        QVERIFY(window->operationInProgress()->isHidden());
    }

    void toolbarItemsFollowTheSelections() {
        MainWindow* window = App::instance()->mainWindow();
        MainToolbar* toolbar = window->toolbar();
        QAction* install = toolbar->installItem();
        QAction* uninstall = toolbar->uninstallItem();
        // states() reads the pair (install enabled, uninstall enabled).
        const auto states = [&] { return std::pair{install->isEnabled(), uninstall->isEnabled()}; };
        // Install is enabled with no selection; uninstall needs a selected extension.
        QCOMPARE(states(), std::pair(true, false));
        QVERIFY(toolbar->extensionsItem()->isEnabled());
        QVERIFY(toolbar->aboutItem()->isEnabled());

        selectRow(window->products(), QStringLiteral("Adobe Photoshop 2024"));
        QCOMPARE(states(), std::pair(true, false));
        selectRow(window->extensions(), QStringLiteral("Tone"));
        QCOMPARE(states(), std::pair(true, true));
        window->extensions()->clearSelection();
        QCOMPARE(states(), std::pair(true, false));
        selectRow(window->extensions(), QStringLiteral("Tone"));
        // Changing host rebuilds the extension list and drops the Tone selection, so uninstall
        // turns off again.
        selectRow(window->products(), QStringLiteral("Adobe Illustrator 2024"));
        QCOMPARE(states(), std::pair(true, false));
        selectRow(window->extensions(), QStringLiteral("Grid"));
        // Clearing the host selection empties the extension list, though Grid was selected a
        // moment before.
        window->products()->clearSelection();
        QCOMPARE(states(), std::pair(true, false));
        QCOMPARE(window->extensions()->topLevelItemCount(), 0);
    }

    void clickIntoEmptySpaceClearsTheHostSelection() {
        MainWindow* window = App::instance()->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        ListBox* products = window->products();
        QTest::mouseClick(products->viewport(), Qt::LeftButton, {},
                          rowCentre(products, u"Adobe Photoshop 2024"_s));
        QCOMPARE(window->extensions()->topLevelItemCount(), 2);

        // A point 10 px from the left and 5 px above the viewport's bottom, taken to lie below
        // every host row.
        QTest::mouseClick(products->viewport(), Qt::LeftButton, {},
                          QPoint(10, products->viewport()->height() - 5));

        QVERIFY(!products->selectedTag());
        QCOMPARE(window->extensions()->topLevelItemCount(), 0);
        QVERIFY(window->toolbar()->installItem()->isEnabled());
        QVERIFY(!window->toolbar()->uninstallItem()->isEnabled());
    }

    // Each row gives the list, whether it has a selection, and the one item its menu should hold,
    // or none.
    void contextMenusOnlyWithASelectedRow_data() {
        QTest::addColumn<bool>("hostList");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("item");
        QTest::newRow("hosts, nothing selected") << true << false << QString();
        QTest::newRow("hosts, a host selected") << true << true << QStringLiteral("Install…");
        QTest::newRow("extensions, nothing selected") << false << false << QString();
        QTest::newRow("extensions, one selected") << false << true << QStringLiteral("Uninstall");
    }
    void contextMenusOnlyWithASelectedRow() {
        QFETCH(bool, hostList);
        QFETCH(bool, selected);
        QFETCH(QString, item);
        MainWindow* window = App::instance()->mainWindow();
        // A host is selected first so the extension list has rows; in the host cases it stays
        // selected unless the row says otherwise.
        selectRow(window->products(), QStringLiteral("Adobe Photoshop 2024"));
        ListBox* list = hostList ? window->products() : window->extensions();
        if (selected && !hostList) {
            selectRow(list, QStringLiteral("Tone"));
        } else if (!selected) {
            list->clearSelection();
        }

        QMenu base;
        // The build functions return whether a menu should be shown and add its items to base.
        const bool shown = hostList ? window->buildProductsMenu(base) : window->buildExtensionsMenu(base);
        QCOMPARE(shown, selected);
        QStringList texts;
        for (const QAction* action : base.actions()) {
            texts.append(action->text());
        }
        QCOMPARE(texts, item.isEmpty() ? QStringList{} : QStringList{item});

        // The host menu's item asks for a package, the extension menu's for a confirmation;
        // nothing is asked without a selection.
        FileDialog::setNextFileName(QString());
        MessageBox::setNextAnswer(MessageBox::Answer::Cancel);
        // An action with the expected caption is passed as the chosen item; in the unselected
        // cases its text is empty.
        QAction choice(item);
        const bool handled =
            hostList ? window->productsMenuChosen(&choice) : window->extensionsMenuChosen(&choice);
        QCOMPARE(handled, selected);
        QCOMPARE(FileDialog::takeAnswered().size(), hostList && selected ? 1 : 0);
        QCOMPARE(MessageBox::takeAnswered().size(), !hostList && selected ? 1 : 0);
    }

    void rightClickOnAHostShowsItsMenu() {
        MainWindow* window = App::instance()->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        ListBox* products = window->products();
        const QPoint at = rowCentre(products, u"Adobe Illustrator 2024"_s);
        QTest::mouseClick(products->viewport(), Qt::RightButton, {}, at);
        QCOMPARE(products->selectedItems().first()->text(0), QStringLiteral("Adobe Illustrator 2024"));

        QStringList shown;
        // The callback reads the popup's items and then closes it, so the test is not left in an
        // open menu.
        whenPopupShown([&](QWidget* popup) {
            for (const QAction* action : popup->actions()) {
                shown.append(action->text());
            }
            popup->close();
        });
        // The right click only selects; the menu comes from a context-menu event sent at the same
        // point, with the global position mapped from the viewport.
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, products->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(products->viewport(), &request);
        QCOMPARE(shown, QStringList{u"Install…"_s});
    }

    void refreshRebuildsTheListHalfASecondAfterTheTimerStarts() {
        MainWindow* window = App::instance()->mainWindow();
        selectRow(window->products(), QStringLiteral("Adobe Photoshop 2024"));
        selectRow(window->extensions(), QStringLiteral("Tone"));
        // Late is written to disk after the list was built, so it only shows up once the timer
        // fires.
        m_fixture->sandbox().addExtension(
            "late", manifestXml("com.example.late", "Late", "1.0", {{"PHXS", "[1,2]"}}));
        QTimer& timer = window->refreshTimer();
        QVERIFY(timer.isSingleShot());
        QCOMPARE(timer.interval(), 500);
        QVERIFY(!timer.isActive());

        QElapsedTimer clock;
        clock.start();
        timer.start();
        // Starting the timer changes nothing at once: still the two Photoshop rows.
        QCOMPARE(window->extensions()->topLevelItemCount(), 2);
        // Up to 5 s is allowed for the rebuild to list Late as the third row.
        QTRY_COMPARE_WITH_TIMEOUT(window->extensions()->topLevelItemCount(), 3, 5000);

        // Coarse timers may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 475, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!timer.isActive());
        // The rebuild drops the extension selection, so uninstall turns off.
        QVERIFY(window->extensions()->selectedItems().isEmpty());
        QVERIFY(!window->toolbar()->uninstallItem()->isEnabled());
    }

    void aUserFolderLinkedOutOfTheHomeFolderIsToldAndTheWindowStays() {
        MainWindow* window = App::instance()->mainWindow();
        const fs::path user = m_fixture->folders().userExtensionsFolder();
        // The user extensions folder is replaced by a symlink to the shared extensions folder.
        fs::remove_all(user);
        fs::create_directories(user.parent_path());
        fs::create_directory_symlink(m_fixture->folders().extensionsFolder(), user);
        // One Action answer is queued for the one message that listing raises.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        selectRow(window->products(), QStringLiteral("Adobe Photoshop 2024"));
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, u"Extensions cannot be listed"_s);
        QCOMPARE(window->extensions()->topLevelItemCount(), 0);
        QVERIFY(window->isVisible());
    }

    void anInstallStoppedHalfWayIsPutRightAndTold() {
        MainWindow* window = App::instance()->mainWindow();
        // The backup of an upgrade whose process ended (a child reaped here) before the swap.
        const pid_t child = ::fork();
        // The child exits at once and is reaped, so its pid names a process that no longer runs.
        if (child == 0) {
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const fs::path extensions = m_fixture->folders().extensionsFolder();
        // Renaming tone to the backup pattern with that pid leaves only the backup, as if that
        // process had ended before the swap.
        fs::rename(extensions / "tone",
                   extensions / (".plugwell-old-" + std::to_string(child) + "-0badf00d-tone"));
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        selectRow(window->products(), QStringLiteral("Adobe Photoshop 2024"));
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, u"An interrupted install was put right"_s);
        // The window puts the folder back under its own name and still lists extensions.
        QVERIFY(fs::is_directory(extensions / "tone"));
        QVERIFY(window->extensions()->topLevelItemCount() > 0);
    }

    void refreshWithoutASelectedHostLeavesTheListAlone() {
        MainWindow* window = App::instance()->mainWindow();
        // With no host selected, refresh lists nothing and keeps no records.
        window->refresh();
        QCOMPARE(window->extensions()->topLevelItemCount(), 0);
        QVERIFY(window->installedExtensions().empty());
    }

    void layoutKeepsTheDesignedGeometry() {
        MainWindow* window = App::instance()->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QWidget* content = window->centralWidget();
        ListBox* products = window->products();
        ListBox* extensions = window->extensions();
        QWidget* details = window->detailsPane();
        QCOMPARE(window->windowTitle(), QStringLiteral("Plugwell"));
        QCOMPARE(content->size(), QSize(880, 440));
        QCOMPARE(products->geometry(), QRect(20, 18, 198, 402));
        QCOMPARE(extensions->header()->sectionSize(1), 80);
        QCOMPARE(products->headerItem()->text(0), QStringLiteral("Products"));
        QCOMPARE(extensions->headerItem()->text(0), QStringLiteral("Name"));
        QCOMPARE(extensions->headerItem()->text(1), QStringLiteral("Version"));
        // Search above the extensions, the details to their right, all within the margins.
        const QRect search = window->searchField()->geometry().translated(
            window->searchField()->parentWidget()->mapTo(content, QPoint()));
        const QRect list =
            extensions->geometry().translated(extensions->parentWidget()->mapTo(content, QPoint()));
        const QRect pane = details->geometry().translated(details->parentWidget()->mapTo(content, QPoint()));
        QVERIFY(search.bottom() < list.top());
        QVERIFY(list.right() < pane.left());
        // QRect::right() is left + width - 1, so a right edge at width - 21 leaves a 20 px margin;
        // the same holds for the list's bottom.
        QCOMPARE(pane.right(), content->width() - 21);
        QCOMPARE(list.bottom(), content->height() - 21);

        const int listWidth = extensions->width();
        // Growing by 200×100 gives 1080×540 content; the host list keeps its width and grows only
        // in height, from 402 to 502.
        window->resize(window->size() + QSize(200, 100));
        QTRY_COMPARE(content->size(), QSize(1080, 540));
        QCOMPARE(products->geometry(), QRect(20, 18, 198, 502));
        QVERIFY(extensions->width() > listWidth);
        QCOMPARE(extensions->header()->sectionSize(1), 80);
        // The name takes what the version, scope and signature columns leave.
        QCOMPARE(extensions->header()->sectionSize(0), extensions->viewport()->width() - 80 -
                                                           extensions->header()->sectionSize(2) -
                                                           extensions->header()->sectionSize(3));
        // The progress bar spans the top 8 px at full width; a maximum of 0 makes it a busy
        // indicator.
        QCOMPARE(window->operationInProgress()->geometry(), QRect(0, 0, 1080, 8));
        QCOMPARE(window->operationInProgress()->maximum(), 0);

        // Asking for 100×50 is held back by a minimum content size of at least 430×150.
        window->resize(100, 50);
        QTRY_VERIFY(content->width() >= 430 && content->height() >= 150);
        QVERIFY(content->width() < 1080);
    }

    // A translated caption must not change what an item does.
    void toolbarItemsAreToldApartByTheirActionNotTheirCaption() {
        // A window built directly over RecordingServices, the fixture's folders and its runner, so
        // the toolbar's calls land in app.calls.
        RecordingServices app;
        MainWindow window(app, m_fixture->folders(), &m_fixture->runner());
        MainToolbar* toolbar = window.toolbar();
        toolbar->installItem()->setText(u"Installieren"_s);
        toolbar->uninstallItem()->setText(u"Deinstallieren"_s);
        toolbar->aboutItem()->setText(u"\u00dcber"_s);
        toolbar->extensionsItem()->setText(u"About"_s);  // another item's old caption does nothing

        toolbar->installItem()->trigger();
        toolbar->aboutItem()->trigger();
        toolbar->extensionsItem()->trigger();
        // Only install and about record calls; the extensions item adds none, whatever its
        // caption.
        QCOMPARE(app.calls, (QStringList{u"install"_s, u"about"_s}));

        selectRow(window.products(), u"Adobe Photoshop 2024"_s);
        selectRow(window.extensions(), u"Tone"_s);
        // Cancel at the confirmation: the question names the selected extension, and no script
        // reaches the runner.
        MessageBox::setNextAnswer(MessageBox::Answer::Cancel);
        toolbar->uninstallItem()->trigger();
        const QList<MessageBox::Request> asked = MessageBox::takeAnswered();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().text, u"Uninstall Tone?"_s);
        QVERIFY(m_fixture->runner().scripts.empty());
    }

private:
    std::unique_ptr<UiFixture> m_fixture;
};

PLUGWELL_UI_TEST(MainWindowTest);

}  // namespace plugwell::test

#include "MainWindowTest.moc"
