/*
 * Checks the main window's commands through a fresh UiFixture per test: the toolbar's items,
 * captions, tooltips and layout, the download menu's entries and tags, the tag-to-address mapping,
 * the install command reached three ways, and the menu bar's items, shortcuts, roles, order and
 * mnemonics. It also checks that the edit items act on whichever widget has focus. Every test
 * reaches the window and menu bar through App::instance(), so each one relies on init having built
 * the fixture first. FileDialog is primed with setNextFileName, and takeAnswered then returns the
 * requests the commands made.
 */
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "UiTest.h"
#include "app/App.h"
#include "ui/FileDialog.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainToolbar.h"
#include "ui/MainWindow.h"

namespace plugwell::test {
using namespace Qt::Literals::StringLiterals;

// The commands of the main window: the toolbar, its download menu and the menu bar.
class CommandsTest : public QObject {
    Q_OBJECT

private slots:
    // Each test function gets its own fixture, and the tests reach the window only through
    // App::instance().
    void init() { m_fixture = std::make_unique<UiFixture>(); }
    // Destroying the fixture between tests keeps focus, added widgets and dialog requests from one
    // test out of the next.
    void cleanup() { m_fixture.reset(); }

    void toolbarHoldsItsFiveItemsInOrder() {
        MainToolbar* toolbar = App::instance()->mainWindow()->toolbar();
        QCOMPARE(toolbar->item(0), toolbar->installItem());
        QCOMPARE(toolbar->item(1), toolbar->uninstallItem());
        QCOMPARE(toolbar->item(2), toolbar->spaceItem());
        QCOMPARE(toolbar->item(3), toolbar->extensionsItem());
        QCOMPARE(toolbar->item(4), toolbar->aboutItem());
        // Five actions in all, the four commands plus the spacer, so nothing else may sit in the
        // toolbar.
        QCOMPARE(toolbar->actions().size(), 5);
        // Captions and buttons are parallel lists, so index i of one matches index i of the other;
        // the spacer is left out of both.
        const QStringList captions{u"Install"_s, u"Uninstall"_s, u"Extensions"_s, u"About"_s};
        const QList<QAction*> buttons{toolbar->installItem(), toolbar->uninstallItem(),
                                      toolbar->extensionsItem(), toolbar->aboutItem()};
        QWidget* window = App::instance()->mainWindow();
        // The tooltip events below need the buttons laid out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->text(), captions[i]);
            QVERIFY(!buttons[i]->icon().isNull());
            // Each says what it does, more than its caption.
            QWidget* button = toolbar->widgetForAction(buttons[i]);
            const QPoint centre = button->rect().center();
            // A synthetic ToolTip help event at the button's centre, with both local and global
            // positions, stands in for hovering; QTRY_VERIFY polls because the tip appears only
            // once the event loop runs.
            QHelpEvent hover(QEvent::ToolTip, centre, button->mapToGlobal(centre));
            QCoreApplication::sendEvent(button, &hover);
            QTRY_VERIFY(QToolTip::isVisible());
            // The tip must be longer than the caption, e.g. more than the 7 characters of
            // "Install", so it explains rather than repeats; its text is printed on failure.
            QVERIFY2(QToolTip::text().size() > captions[i].size(), qPrintable(QToolTip::text()));
            // Hidden again so the next button's isVisible check sees its own tooltip, not this
            // one.
            QToolTip::hideText();
        }
        // The spacer's widget must expand, pushing the items after it, Extensions and About, to
        // the far end of the toolbar.
        QCOMPARE(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(toolbar->widgetForAction(toolbar->spaceItem())->sizePolicy().horizontalPolicy(),
                 QSizePolicy::Expanding);
    }

    void downloadMenuOffersTheTwoPackages() {
        MainToolbar* toolbar = App::instance()->mainWindow()->toolbar();
        // InstantPopup makes a single click open the menu, with no press-and-hold or separate
        // arrow.
        QCOMPARE(toolbar->extensionsButton()->popupMode(), QToolButton::InstantPopup);
        const QList<QAction*> items = toolbar->extensionsItem()->menu()->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->text(), QStringLiteral("Install &Lumatone…"));
        // Each entry carries a short tag in its data, the same kind of tag downloadUrl takes
        // below.
        QCOMPARE(items[0]->data().toString(), QStringLiteral("LMT"));
        QCOMPARE(items[1]->text(), QStringLiteral("Install &Seamfold…"));
        QCOMPARE(items[1]->data().toString(), QStringLiteral("SMF"));
    }

    void downloadUrlOfEachTag_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("url");
        // The host comes from the PLUGWELL_DOWNLOAD_HOST macro, joined to the neighbouring
        // literals by string-literal concatenation at compile time.
        const QString base = QStringLiteral("https://" PLUGWELL_DOWNLOAD_HOST "/assets/downloads/");
        QTest::newRow("LMT") << QStringLiteral("LMT") << base + QStringLiteral("Lumatone.zxp");
        // Tags match whatever their case: "smf" must give the same address as the menu's "SMF".
        QTest::newRow("smf in lower case") << QStringLiteral("smf") << base + QStringLiteral("Seamfold.zxp");
        // An unknown or empty tag must give an empty URL, whose toString() is the empty string
        // compared here.
        QTest::newRow("unknown tag") << QStringLiteral("XYZ") << QString();
        QTest::newRow("no tag") << QString() << QString();
    }
    void downloadUrlOfEachTag() {
        QFETCH(QString, tag);
        QFETCH(QString, url);
        QCOMPARE(MainToolbar::downloadUrl(tag).toString(), url);
    }

    void everyInstallCommandOpensTheSameFilteredDialog_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("toolbar") << QStringLiteral("toolbar");
        QTest::newRow("File menu") << QStringLiteral("menu");
        QTest::newRow("Ctrl+O") << QStringLiteral("shortcut");
        // This row passes toolbarTriggered the Extensions action, which is not the Install
        // command, and expects no dialog at all.
        QTest::newRow("other captions do nothing") << QStringLiteral("drop-down");
    }
    void everyInstallCommandOpensTheSameFilteredDialog() {
        QFETCH(QString, how);
        MainWindow* window = App::instance()->mainWindow();
        // Primes FileDialog's next answer with an empty name before any route below asks.
        FileDialog::setNextFileName(QString());
        if (how == QLatin1String("toolbar")) {
            window->toolbar()->installItem()->trigger();
        } else if (how == QLatin1String("menu")) {
            window->installItem()->trigger();
        } else if (how == QLatin1String("shortcut")) {
            // A key click reaches the shortcut only while the window is active, hence the wait
            // before sending Ctrl+O.
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        } else {
            // Called directly with the Extensions action. The early return skips the filter check,
            // since there is no request to check.
            window->toolbarTriggered(window->toolbar()->extensionsItem());
            QCOMPARE(FileDialog::takeAnswered().size(), 0);
            return;
        }
        // Exactly one request means the route opened the dialog once.
        const QList<FileDialog::Request> asked = FileDialog::takeAnswered();
        QCOMPARE(asked.size(), 1);
        // All three routes must ask with the same filter, limited to .zxp packages.
        QCOMPARE(asked[0].filter, QStringLiteral("Adobe Zip Format Extension Package (*.zxp)"));
    }

    void menusHoldTheirItems_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<int>("role");
        // Each row gives the menu that holds the item, the item's object name (also the row's
        // tag), its caption, its shortcut and its menu role. The role defaults to NoRole and is
        // stored as int to fit the int column.
        const auto row = [](const char* menu, const char* name, const char* text, QKeySequence shortcut,
                            QAction::MenuRole role = QAction::NoRole) {
            QTest::newRow(name) << QString::fromUtf8(menu) << QString::fromUtf8(name)
                                << QString::fromUtf8(text) << shortcut << static_cast<int>(role);
        };
        row("FileMenu", "InstallItem", "&Install…", QKeySequence(Qt::CTRL | Qt::Key_O));
        row("FileMenu", "UninstallItem", "&Uninstall…", QKeySequence(Qt::Key_Delete));
        row("FileMenu", "DownloadLumatoneItem", "Install &Lumatone…",
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
        row("FileMenu", "DownloadSeamfoldItem", "Install &Seamfold…",
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
        // QuitRole and AboutRole let Qt move these items into the application menu on macOS.
        row("FileMenu", "FileQuit", "&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), QAction::QuitRole);
        row("EditMenu", "EditUndo", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z));
        // A row with empty text stands for a separator, because the test ties isSeparator to an
        // empty caption.
        row("EditMenu", "EditSeparator1", "", {});
        row("EditMenu", "EditCut", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X));
        row("EditMenu", "EditCopy", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C));
        row("EditMenu", "EditPaste", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V));
        row("EditMenu", "EditClear", "&Delete", {});
        row("EditMenu", "EditSeparator2", "", {});
        row("EditMenu", "EditSelectAll", "Select &All", QKeySequence(Qt::CTRL | Qt::Key_A));
        // Find and HelpContents are standard keys, so the expected sequence is the platform's
        // binding rather than a fixed chord.
        row("EditMenu", "FindItem", "&Find…", QKeySequence(QKeySequence::Find));
        // Rows are looked up by object name, so their order here needn't follow the menus'.
        row("FileMenu", "DebugModeItem", "&Debug Mode (Load Unsigned Extensions)", {});
        row("ViewMenu", "ShowVendorExtensionsItem", "Show &Adobe's own extensions", {});
        row("HelpMenu", "AboutMenuItem", "&About Plugwell…", QKeySequence(QKeySequence::HelpContents),
            QAction::AboutRole);
    }
    void menusHoldTheirItems() {
        QFETCH(QString, menu);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QKeySequence, shortcut);
        QFETCH(int, role);
        MainMenuBar* bar = App::instance()->mainMenuBar();
        // Items are found by object name, so a renamed action fails here before any other check.
        QAction* item = bar->item(name);
        QVERIFY(item != nullptr);
        QCOMPARE(item->text(), text);
        QCOMPARE(item->shortcut(), shortcut);
        QCOMPARE(static_cast<int>(item->menuRole()), role);
        // Rows with empty text must be separators, and every other row must be a real action.
        QCOMPARE(item->isSeparator(), text.isEmpty());
        // The menu is found by object name, and the item must be one of that menu's own actions,
        // not merely somewhere in the bar.
        QVERIFY(bar->findChild<QMenu*>(menu)->actions().contains(item));
    }

    void editItemsWorkOnTheFocusedWidget() {
        MainWindow* window = App::instance()->mainWindow();
        // A line edit holding text gives the edit items something to cut, clear and undo; it is
        // parented to the central widget so it sits inside the active window.
        auto* field = new QLineEdit(u"com.example.tone"_s, window->centralWidget());
        field->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));

        // With the product list focused, Cut and Delete are disabled while Select All stays
        // enabled, so enabling follows the focused widget.
        window->products()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), window->products());
        QVERIFY(!window->editCut()->isEnabled());
        QVERIFY(!window->editClear()->isEnabled());
        QVERIFY(window->editSelectAll()->isEnabled());

        // QTRY waits because focus changes through the event loop.
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QVERIFY(window->editCut()->isEnabled());
        // Select All followed by Delete clears the whole text, and Undo brings it back, so each
        // item acts on the field itself.
        window->editSelectAll()->trigger();
        QCOMPARE(field->selectedText(), u"com.example.tone"_s);
        window->editClear()->trigger();
        QCOMPARE(field->text(), QString());
        window->editUndo()->trigger();
        QCOMPARE(field->text(), u"com.example.tone"_s);
        // Removed so it does not remain in the central widget after this test.
        delete field;
    }

    // Every menu and item can be reached from the keyboard: each has a mnemonic, unique in its
    // menu, the toolbar's download menu too.
    void everyMenuAndItemHasItsOwnMnemonic() {
        MainWindow* window = App::instance()->mainWindow();
        // The work list starts with the toolbar's download menu. check appends every submenu it
        // meets, so the loop below walks all the menus breadth first.
        QList<QMenu*> menus{window->toolbar()->extensionsItem()->menu()};
        QStringList missing;
        // Gives the lower-cased character after the first '&', or a null QChar when there is no
        // '&' or it ends the text; e.g. "Cu&t" gives 't'.
        const auto mnemonic = [](const QString& text) {
            const qsizetype at = text.indexOf(u'&');
            return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
        };
        const auto check = [&](const QList<QAction*>& items, const QString& where) {
            QSet<QChar> used;
            for (const QAction* item : items) {
                if (item->isSeparator()) {
                    continue;
                }
                const QChar key = mnemonic(item->text());
                // A null key means no mnemonic, and a key already used clashes with an earlier
                // item of the same menu. Both cases are recorded with the menu's name and the
                // item's text.
                if (key.isNull() || used.contains(key)) {
                    missing.append(where + u": "_s + item->text());
                }
                used.insert(key);
                if (item->menu() != nullptr) {
                    menus.append(item->menu());
                }
            }
        };
        // The bar's own actions are the menu titles, so this checks "&File", "&Edit" and the rest,
        // and queues their menus.
        check(App::instance()->mainMenuBar()->actions(), u"menu bar"_s);
        // Indexed rather than range-for, because check appends to menus while this loop runs and
        // the size is read again on each pass.
        for (qsizetype i = 0; i < menus.size(); ++i) {
            check(menus[i]->actions(), menus[i]->objectName());
        }
        // Problems are gathered first, so a single failure lists every missing or clashing
        // mnemonic.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u"; "_s)));
    }

    // The download menu's button is drawn as it is once its menu closes, not left pressed.
    void theExtensionsButtonIsNotLeftPressedWhenItsMenuCloses() {
        MainWindow* window = App::instance()->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QToolButton* button = window->toolbar()->extensionsButton();
        // The pointer was over the button when it was pressed, and is elsewhere once the menu closes.
        button->setAttribute(Qt::WA_UnderMouse, true);
        // Moves the real pointer 5 pixels in from the window's bottom-left corner, away from the
        // toolbar button.
        QCursor::setPos(window->mapToGlobal(QPoint(5, window->height() - 5)));
        bool menuShown = false;
        // The button's menu runs modally, so the click returns only after this callback has closed
        // it.
        whenPopupShown([&](QWidget* popup) {
            menuShown = true;
            popup->close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(menuShown);
        // Both are polled, because the button updates its pressed and hover state through events
        // after the menu closes.
        QTRY_VERIFY(!button->isDown());
        QTRY_VERIFY(!button->testAttribute(Qt::WA_UnderMouse));
    }

    void menusComeInOrder() {
        MainMenuBar* bar = App::instance()->mainMenuBar();
        QStringList titles;
        for (const QAction* menu : bar->actions()) {
            titles.append(menu->text());
        }
        // Top-level order, with each title carrying its mnemonic.
        QCOMPARE(titles, (QStringList{u"&File"_s, u"&Edit"_s, u"&View"_s, u"&Help"_s}));
        QStringList edit;
        for (const QAction* item : bar->editMenu()->actions()) {
            edit.append(item->objectName());
        }
        // Order is compared by object name with separators included, so moving or dropping a
        // separator fails too.
        QCOMPARE(edit, (QStringList{u"EditUndo"_s, u"EditSeparator1"_s, u"EditCut"_s, u"EditCopy"_s,
                                    u"EditPaste"_s, u"EditClear"_s, u"EditSeparator2"_s, u"EditSelectAll"_s,
                                    u"EditSeparator3"_s, u"FindItem"_s}));
        QStringList file;
        for (const QAction* item : bar->fileMenu()->actions()) {
            file.append(item->objectName());
        }
        // The File menu also holds InstallForItem right after InstallItem.
        QCOMPARE(file,
                 (QStringList{u"InstallItem"_s, u"InstallForItem"_s, u"UninstallItem"_s, u"FileSeparator1"_s,
                              u"DownloadLumatoneItem"_s, u"DownloadSeamfoldItem"_s, u"FileSeparator2"_s,
                              u"DebugModeItem"_s, u"FileSeparator3"_s, u"FileQuit"_s}));
    }

private:
    // Held here so that init and cleanup bound its lifetime to a single test function.
    std::unique_ptr<UiFixture> m_fixture;
};

PLUGWELL_UI_TEST(CommandsTest);

}  // namespace plugwell::test

#include "CommandsTest.moc"
