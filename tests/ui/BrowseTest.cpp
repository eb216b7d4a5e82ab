/*
 * Tests finding and inspecting extensions in MainWindow: the products list with its pinned "All
 * extensions" row, search by name or bundle id, column sorting, the details pane and its fix
 * button, tooltips on cut cells, keyboard reach, accessible names, and the folder the install
 * dialog opens in. init builds a sandbox with two hosts and four extensions, one of them declaring
 * no host, before asking App for the main window, so the window starts from that state. cleanup
 * drops the window pointer and the fixture. selectRow drives the lists and OpenedUrls catches what
 * the pane hands to the desktop.
 */
#include <QAccessible>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>

#include "HostFixture.h"
#include "UiTest.h"
#include "app/App.h"
#include "ui/ExtensionDetailsPane.h"
#include "ui/FileDialog.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainToolbar.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"

namespace plugwell::test {
namespace fs = std::filesystem;
using namespace Qt::Literals::StringLiterals;

namespace {

// Selects the first row whose column-0 text equals text exactly. If none matches, QVERIFY records
// the failure and returns only from this helper, so the calling test goes on without a selection.
void selectRow(ListBox* list, const QString& text) {
    const QList<QTreeWidgetItem*> rows = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(!rows.isEmpty(), qPrintable(text));
    list->setCurrentItem(rows.first());
}

// Receives what the details pane asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    // Filled in call order, one entry for each URL passed to open.
    QList<QUrl> urls;

public slots:
    // Declared as a slot because QDesktopServices::setUrlHandler calls it by its name, "open".
    void open(const QUrl& url) { urls.append(url); }
};

}  // namespace

// Finding an extension and seeing what it is: the all-extensions row, search, sorting, details.
class BrowseTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_fixture = std::make_unique<UiFixture>();
        const Sandbox& box = m_fixture->sandbox();
        addHosts(box, {kPhotoshop, kIllustrator});
        // The returned folder is kept in m_tone to compare with what the Show Folder button opens.
        // Versions 1.10 and 1.9 are there for the numeric-sort check.
        m_tone = box.addExtension("tone",
                                  manifestXml("com.example.tone", "Tone", "1.10", {{"PHSP", "[20.0,99.9]"}}));
        box.addExtension("grid", manifestXml("com.example.grid", "Grid", "1.9",
                                             {{"PHXS", "[20.0,24.9]"}, {"ILST", "[20.0,99.9]"}}));
        box.addExtension("vector", manifestXml("org.vectors.pen", "Vector Pen", "2.0", {{"ILST", "28.0"}}));
        // Declares no host, so only the "All extensions" row lists it.
        box.addExtension("orphan", manifestXml("com.example.orphan", "Orphan", "3.0", {}));
        m_window = App::instance()->mainWindow();
    }
    void cleanup() {
        m_window = nullptr;
        m_fixture.reset();
    }

    void emptyPaneAsksForAProductUntilOneIsChosen() {
        // Until a product row is chosen, the extension list is empty and shows this placeholder;
        // choosing one clears it.
        QCOMPARE(m_window->extensions()->placeholderText(), u"Choose a product, or drop a .zxp here"_s);
        QVERIFY(!m_window->detailsPane()->isShowingExtension());
        selectRow(m_window->products(), u"All extensions"_s);
        QCOMPARE(m_window->extensions()->placeholderText(), QString());
    }

    void allExtensionsRowListsEveryExtensionAndStaysOnTop() {
        ListBox* products = m_window->products();
        QCOMPARE(products->topLevelItem(0)->text(0), u"All extensions"_s);
        selectRow(products, u"All extensions"_s);
        // All four extensions from init, including Orphan, which no host row would show.
        QCOMPARE(m_window->extensions()->columnTexts().size(), 4);  // the one declaring no host too
        QVERIFY(m_window->toolbar()->installItem()->isEnabled());

        // Sorting the hosts either way keeps it first.
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            // Whichever way the hosts are sorted, the "All extensions" row stays pinned at index
            // 0.
            products->sortByColumn(0, order);
            QCOMPARE(products->topLevelItem(0)->text(0), u"All extensions"_s);
        }
        products->sortByColumn(0, Qt::DescendingOrder);
        // After the descending sort the two host rows follow the pinned row in descending name
        // order.
        QCOMPARE(products->columnTexts(),
                 (QStringList{u"All extensions"_s, u"Adobe Photoshop 2024"_s, u"Adobe Illustrator 2024"_s}));
    }

    // Each row gives the typed words and the names expected to remain, in ascending name order.
    void searchFiltersByNameOrBundleId_data() {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("nothing typed")
            << QString() << QStringList{u"Grid"_s, u"Orphan"_s, u"Tone"_s, u"Vector Pen"_s};
        QTest::newRow("part of a name, any case") << u"PEN"_s << QStringList{u"Vector Pen"_s};
        // "com.example" is part of three bundle ids; the fourth, org.vectors.pen, does not match
        // it.
        QTest::newRow("part of a bundle id")
            << u"com.example"_s << QStringList{u"Grid"_s, u"Orphan"_s, u"Tone"_s};
        QTest::newRow("a bundle id only") << u"org.vectors"_s << QStringList{u"Vector Pen"_s};
        QTest::newRow("no match") << u"nothing like it"_s << QStringList{};
    }
    void searchFiltersByNameOrBundleId() {
        QFETCH(QString, words);
        QFETCH(QStringList, names);
        selectRow(m_window->products(), u"All extensions"_s);
        // Vector Pen is selected first, so the Uninstall check below shows whether the selection
        // still counts once the list is filtered.
        selectRow(m_window->extensions(), u"Vector Pen"_s);
        m_window->extensions()->sortByColumn(0, Qt::AscendingOrder);

        // keyClicks types one character at a time, as a user would; the empty row types nothing
        // and leaves all four names.
        QTest::keyClicks(m_window->searchField(), words);

        QCOMPARE(m_window->extensions()->columnTexts(), names);
        // Uninstall must be enabled exactly when the selected Vector Pen is still shown; the
        // placeholder quotes the words only when nothing matches.
        if (names.isEmpty()) {
            QCOMPARE(m_window->extensions()->placeholderText(), u"No extension matches “%1”."_s.arg(words));
        }
        // A hidden extension is not one Uninstall could act on.
        QCOMPARE(m_window->toolbar()->uninstallItem()->isEnabled(), names.contains(u"Vector Pen"_s));

        // The search holds when the list is built again for another host.
        selectRow(m_window->products(), u"Adobe Illustrator 2024"_s);
        // Choosing another host rebuilds the list, and every name it then shows must still be one
        // the search allows; that host may show fewer.
        for (const QString& name : m_window->extensions()->columnTexts()) {
            QVERIFY(names.contains(name));
        }
    }

    void headingsSortTheListsVersionsAsNumbers() {
        selectRow(m_window->products(), u"All extensions"_s);
        ListBox* list = m_window->extensions();
        QVERIFY(list->header()->sectionsClickable());
        // Clicks 10 px into the header section of column 1, halfway down the header, to sort by
        // version the way a user would.
        QTest::mouseClick(
            list->header()->viewport(), Qt::LeftButton, {},
            QPoint(list->header()->sectionViewportPosition(1) + 10, list->header()->height() / 2));
        // Versions compare as numbers part by part: 9 < 10, so 1.9 comes before 1.10, while a text
        // sort would put "1.10" first.
        QCOMPARE(list->sortColumn(), 1);
        // Not "1.10" before "1.9".
        QCOMPARE(list->columnTexts(1), (QStringList{u"1.9"_s, u"1.10"_s, u"2.0"_s, u"3.0"_s}));
        list->sortByColumn(0, Qt::DescendingOrder);
        QCOMPARE(list->columnTexts(0), (QStringList{u"Vector Pen"_s, u"Tone"_s, u"Orphan"_s, u"Grid"_s}));
        // A refresh keeps the order the user chose.
        m_window->refresh();
        // refresh() rebuilds the list but keeps column 0 in descending order.
        QCOMPARE(list->columnTexts(0), (QStringList{u"Vector Pen"_s, u"Tone"_s, u"Orphan"_s, u"Grid"_s}));
    }

    // An unsigned panel that Photoshop would load with debug mode on: the details offer exactly that
    // fix, and once it is done the panel loads.
    void theSafeFixOfANonLoadingExtensionIsOneClickAway() {
        selectRow(m_window->products(), u"All extensions"_s);
        selectRow(m_window->extensions(), u"Tone"_s);
        ExtensionDetailsPane* details = m_window->detailsPane();
        // Polled, because the fix button depends on checks that finish in the background.
        QTRY_VERIFY(details->fixButton()->isVisible());
        QVERIFY2(details->fixButton()->text().contains(u"debug mode"_s),
                 qPrintable(details->fixButton()->text()));
        // Answers are used in order: the first confirms the fix, the second closes the result,
        // which is why shown[1] must be titled "Fixed".
        MessageBox::setNextAnswer(MessageBox::Answer::Action);  // do it
        MessageBox::setNextAnswer(MessageBox::Answer::Action);  // the result
        details->fixButton()->click();
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].title, u"Fixed"_s);
        // Selecting Tone again refreshes the pane after the fix.
        selectRow(m_window->extensions(), u"Tone"_s);
        // ": loads" does not occur in ": does not load", so this tells the two outcomes apart.
        QTRY_VERIFY2(details->value(u"Loads"_s).contains(u": loads"_s),
                     qPrintable(details->value(u"Loads"_s)));
        QVERIFY(!details->fixButton()->isVisible());
    }

    void detailsShowTheSelectedExtension() {
        selectRow(m_window->products(), u"Adobe Photoshop 2024"_s);
        selectRow(m_window->extensions(), u"Grid"_s);
        ExtensionDetailsPane* details = m_window->detailsPane();
        QVERIFY(details->isShowingExtension());
        QCOMPARE(details->value(u"Name"_s), u"Grid"_s);
        QCOMPARE(details->value(u"Version"_s), u"1.9"_s);
        QCOMPARE(details->value(u"Bundle ID"_s), u"com.example.grid"_s);
        // The folder name is the one given to addExtension, "grid", not the bundle id.
        QCOMPARE(details->value(u"Folder"_s), toQString(m_fixture->folders().extensionsFolder() / "grid"));
        // Signer and Needs CEP are not known for Grid, so they must show a dash rather than an
        // empty value.
        QCOMPARE(details->value(u"Scope"_s), u"Shared folder (all users)"_s);
        // Verified in the background; the pane follows once it is known.
        QTRY_COMPARE(details->value(u"Signature"_s), u"unsigned (hosts load it only with debug mode on)"_s);
        // Not known: shown as a dash, never left blank.
        for (const QString& row : {u"Signer"_s, u"Needs CEP"_s}) {
            QCOMPARE(details->value(row), u"—"_s);
        }

        // Whether each installed host it names loads it, and why not: Photoshop's version is out of
        // range; Illustrator would load it, but for the signature.
        QTRY_VERIFY(details->value(u"Loads"_s) != u"checking…"_s);
        // Grid names two host codes and both hosts are installed, so the Loads value has two
        // lines: one out of its version range, one turned down for the signature.
        const QStringList loads = details->value(u"Loads"_s).split(QLatin1Char('\n'));
        QCOMPARE(loads.size(), 2);
        QVERIFY2(loads[0].startsWith(u"Adobe Photoshop 2024 (25.0): does not load."_s), qPrintable(loads[0]));
        QVERIFY2(loads[0].contains(u"not in that range"_s), qPrintable(loads[0]));
        QVERIFY2(loads[1].startsWith(u"Adobe Illustrator 2024 (28.0): does not load."_s),
                 qPrintable(loads[1]));
        QVERIFY2(loads[1].contains(u"debug mode"_s), qPrintable(loads[1]));
        // One line per host application, its range in words; the codes only in the tooltip.
        QCOMPARE(details->value(u"Hosts"_s),
                 u"Photoshop 2024 (25.0) — does not load: it takes 20.0 to 24.9\n"
                 u"Illustrator 2024 (28.0) — does not load: unsigned, and debug mode is off"_s);
        // The Hosts label names hosts and ranges in words; only its tooltip shows the raw code
        // with its range.
        QVERIFY2(details->findChild<QLabel*>(u"DetailsHosts"_s)->toolTip().contains(u"PHXS [20.0,24.9]"_s),
                 qPrintable(details->findChild<QLabel*>(u"DetailsHosts"_s)->toolTip()));

        // PHSP and PHXS are both Photoshop.
        selectRow(m_window->products(), u"All extensions"_s);
        // Tone declares PHSP while Grid declares PHXS, yet both show against the same installed
        // host.
        selectRow(m_window->extensions(), u"Tone"_s);
        QTRY_COMPARE(details->value(u"Hosts"_s),
                     u"Photoshop 2024 (25.0) — does not load: unsigned, and debug mode is off"_s);
        // No host loads it unsigned with debug mode off: the row says so.
        QTreeWidgetItem* tone = m_window->extensions()->findItems(u"Tone"_s, Qt::MatchExactly).value(0);
        // value(0) yields nullptr when nothing matches, so this check fails rather than crashing
        // on the next line.
        QVERIFY(tone != nullptr);
        QTRY_VERIFY(tone->toolTip(0).startsWith(u"No installed host application loads it"_s));

        OpenedUrls opened;
        // For the file scheme, QDesktopServices now calls opened.open instead of the desktop. The
        // handler is removed right after the click so that nothing else is sent to it.
        QDesktopServices::setUrlHandler(u"file"_s, &opened, "open");
        details->showFolderButton()->click();
        QDesktopServices::unsetUrlHandler(u"file"_s);
        // Exactly one URL, the tone folder that addExtension returned in init.
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(toQString(m_tone))});

        // With no selection, the pane goes back to showing no extension.
        m_window->extensions()->clearSelection();
        QVERIFY(!details->isShowingExtension());
    }

    void cutCellsShowTheirWholeTextAsATooltip() {
        m_fixture->sandbox().addExtension(
            "long", manifestXml("com.example.long", "An extension with a name far too long for its column",
                                "1.0", {{"PHXS", "[20.0,99.9]"}}));
        // At 700 px the long name is cut in its column while "Grid" fits, so only the long name
        // gets a tooltip.
        m_window->resize(700, 400);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        selectRow(m_window->products(), u"Adobe Photoshop 2024"_s);
        ListBox* list = m_window->extensions();
        const auto tooltipAt = [list](const QString& name) {
            // The tooltip is read 5 px inside the top-left corner of the row, in its first column.
            QTreeWidgetItem* row = list->findItems(name, Qt::MatchExactly).first();
            return list->toolTipAt(list->visualItemRect(row).topLeft() + QPoint(5, 5));
        };
        QCOMPARE(tooltipAt(u"An extension with a name far too long for its column"_s),
                 u"An extension with a name far too long for its column"_s);
        QCOMPARE(tooltipAt(u"Grid"_s), QString());
    }

    void keyboardReachesTheSearchBothListsAndEveryToolbarCommand() {
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_window->products()->setFocus();
        // Tab order runs from the products list to the search field and then to the extension
        // list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_window->searchField());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_window->extensions());

        m_window->products()->setFocus();
        // The Find shortcut sent to the window moves focus to the search field from another
        // widget.
        QTest::keySequence(m_window, QKeySequence::Find);
        QCOMPARE(QApplication::focusWidget(), m_window->searchField());

        // Each toolbar command has a menu item with a shortcut.
        MainMenuBar* bar = App::instance()->mainMenuBar();
        // Each name is a menu item's object name; every one must exist and have a non-empty
        // shortcut.
        for (const char* name : {"InstallItem", "UninstallItem", "DownloadLumatoneItem",
                                 "DownloadSeamfoldItem", "AboutMenuItem"}) {
            QAction* item = bar->item(QString::fromLatin1(name));
            QVERIFY2(item != nullptr && !item->shortcut().isEmpty(), name);
        }
        // Uninstall starts disabled, because no extension is selected, and is enabled once Grid is
        // selected.
        QVERIFY(!bar->item(u"UninstallItem")->isEnabled());
        selectRow(m_window->products(), u"Adobe Photoshop 2024"_s);
        selectRow(m_window->extensions(), u"Grid"_s);
        QVERIFY(bar->item(u"UninstallItem")->isEnabled());
    }

    void everyControlHasAnAccessibleName() {
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        selectRow(m_window->products(), u"Adobe Photoshop 2024"_s);
        selectRow(m_window->extensions(), u"Grid"_s);
        QStringList unnamed;
        for (QWidget* widget : m_window->findChildren<QWidget*>()) {
            // Hidden widgets, widgets that cannot take focus and tool buttons are skipped; tool
            // buttons are checked through the toolbar's actions below.
            if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus ||
                qobject_cast<QToolButton*>(widget) != nullptr) {
                continue;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            if (accessible == nullptr || accessible->text(QAccessible::Name).isEmpty()) {
                // Class name and object name are collected for each widget that has none, so one
                // failure lists all of them.
                unnamed.append(QString::fromLatin1(widget->metaObject()->className()) + u" "_s +
                               widget->objectName());
            }
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        for (QAction* action : m_window->toolbar()->actions()) {
            // widgetForAction may return a widget other than a tool button, for example for a
            // separator; only tool buttons are checked.
            if (QWidget* button = m_window->toolbar()->widgetForAction(action);
                qobject_cast<QToolButton*>(button) != nullptr) {
                QVERIFY(!QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty());
            }
        }
    }

    void installDialogOpensWhereTheLastPackageWasChosen() {
        const fs::path folder = m_fixture->sandbox().root() / "packages";
        // Two file names are queued, one for each chooseAndInstall call: first Tone.zxp, then an
        // empty name.
        FileDialog::setNextFileName(toQString(folder / "Tone.zxp"));
        FileDialog::setNextFileName(QString());
        // Tone.zxp is never written in this test, so the first install ends in a message, answered
        // here.
        MessageBox::setNextAnswer(MessageBox::Answer::Action);  // the package is not there
        App::instance()->chooseAndInstall();
        // Only the folder the second dialog opened in is checked: the folder of the first choice,
        // even though that install failed.
        App::instance()->chooseAndInstall();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 10000);
        const QList<FileDialog::Request> asked = FileDialog::takeAnswered();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[1].folder, toQString(folder));
    }

private:
    std::unique_ptr<UiFixture> m_fixture;
    // Set in init after the sandbox is filled; cleared in cleanup before the fixture is reset.
    MainWindow* m_window = nullptr;
    fs::path m_tone;
};

PLUGWELL_UI_TEST(BrowseTest);

}  // namespace plugwell::test

#include "BrowseTest.moc"
