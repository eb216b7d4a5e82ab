/*
 * Builds the application's File, Edit, View and Help menus. Every item and separator is parented
 * to the menu bar and given an object name, so item() can find any of them with one lookup among
 * direct children. The constructor adds the File, View and Help items itself and leaves the Edit
 * menu to buildEditMenu. The Edit items forward undo, cut, copy, paste and select-all to whichever
 * widget has focus by invoking its slot by name, and Delete sends that widget a synthetic Delete
 * key press. updateEditItems keeps those items' enabled state matched to the focused widget: once
 * at build, whenever focus moves, and just before the Edit menu opens.
 */
#include "ui/MainMenuBar.h"

#include <QActionGroup>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace plugwell {

namespace {

// The signature must be in normalized form with its parentheses, such as "undo()"; a null widget,
// or one whose class declares no such slot, gives false.
bool hasSlot(const QWidget* widget, const char* signature) {
    return widget != nullptr && widget->metaObject()->indexOfSlot(signature) >= 0;
}

// Only writable line, rich and plain text edits count as editable; a read-only one, and every
// other kind of widget, item views included, gives false.
bool isEditableText(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    return false;
}

// The standard editing of the focused widget, through the slots Qt's text and item widgets share.
void sendToFocusWidget(const char* slot) {
    // The focus widget is looked up when the item is triggered rather than when it was wired, so
    // the command goes to whatever holds focus at that moment; with no focused widget nothing is
    // sent.
    QWidget* widget = QApplication::focusWidget();
    if (widget != nullptr) {
        QMetaObject::invokeMethod(widget, slot);
    }
}

}  // namespace

MainMenuBar::MainMenuBar(QWidget* parent) : QMenuBar(parent) {
    m_fileMenu = addMenu(tr("&File"));
    m_fileMenu->setObjectName(QStringLiteral("FileMenu"));
    addItem(m_fileMenu, "InstallItem", tr("&Install…"), QKeySequence(Qt::CTRL | Qt::Key_O));
    // Where the next installs go: the shared folder (the password prompt) or the user's own.
    QMenu* scopeMenu = m_fileMenu->addMenu(tr("Install &For"));
    scopeMenu->setObjectName(QStringLiteral("InstallForMenu"));
    scopeMenu->menuAction()->setObjectName(QStringLiteral("InstallForItem"));
    // A QActionGroup is exclusive by default, so checking one scope unchecks the other.
    auto* scopes = new QActionGroup(this);
    for (const auto& [name, text] : {std::pair{"InstallForAllUsers", tr("For &all users")},
                                     std::pair{"InstallForMeOnly", tr("For &me only (no password)")}}) {
        QAction* choice = addItem(scopeMenu, name, text);
        choice->setCheckable(true);
        scopes->addAction(choice);
    }
    // All users is the starting choice; this lookup by name works only because addItem made the
    // choice a child of the menu bar.
    item(u"InstallForAllUsers")->setChecked(true);
    // The toolbar's other commands, each with a shortcut; the main window handles them.
    QAction* uninstall =
        addItem(m_fileMenu, "UninstallItem", tr("&Uninstall…"), QKeySequence(Qt::Key_Delete));
    // setShortcuts replaces the single Delete shortcut passed to addItem with this list, so
    // Ctrl+Backspace triggers the item as well.
    uninstall->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Backspace)});
    uninstall->setEnabled(false);
    addSeparator(m_fileMenu, "FileSeparator1");
    addItem(m_fileMenu, "DownloadLumatoneItem", tr("Install &Lumatone…"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    addItem(m_fileMenu, "DownloadSeamfoldItem", tr("Install &Seamfold…"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    addSeparator(m_fileMenu, "FileSeparator2");
    QAction* debugMode = addItem(m_fileMenu, "DebugModeItem", tr("&Debug Mode (Load Unsigned Extensions)"));
    debugMode->setCheckable(true);
    addSeparator(m_fileMenu, "FileSeparator3");
    QAction* quit = addItem(m_fileMenu, "FileQuit", tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // QuitRole here and AboutRole below override the NoRole set by addItem, so on macOS just these
    // two move into the application menu.
    quit->setMenuRole(QAction::QuitRole);

    buildEditMenu();

    m_viewMenu = addMenu(tr("&View"));
    m_viewMenu->setObjectName(QStringLiteral("ViewMenu"));
    addItem(m_viewMenu, "ShowVendorExtensionsItem", tr("Show &Adobe's own extensions"))->setCheckable(true);

    m_helpMenu = addMenu(tr("&Help"));
    m_helpMenu->setObjectName(QStringLiteral("HelpMenu"));
    QAction* about = addItem(m_helpMenu, "AboutMenuItem", tr("&About Plugwell…"), QKeySequence::HelpContents);
    about->setMenuRole(QAction::AboutRole);
}

QAction* MainMenuBar::item(QStringView name) const {
    return findChild<QAction*>(name.toString(), Qt::FindDirectChildrenOnly);
}

QAction* MainMenuBar::addItem(QMenu* menu, const char* name, const QString& text,
                              const QKeySequence& shortcut) {
    // Items are children of the menu bar itself, so one lookup by name finds any of them.
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    // NoRole keeps macOS from moving an item into the application menu because of words in its
    // text.
    action->setMenuRole(QAction::NoRole);
    menu->addAction(action);
    return action;
}

void MainMenuBar::addSeparator(QMenu* menu, const char* name) {
    auto* separator = new QAction(this);
    separator->setObjectName(QString::fromLatin1(name));
    separator->setSeparator(true);
    separator->setMenuRole(QAction::NoRole);
    menu->addAction(separator);
}

void MainMenuBar::buildEditMenu() {
    m_editMenu = addMenu(tr("&Edit"));
    m_editMenu->setObjectName(QStringLiteral("EditMenu"));
    const auto wire = [this](QAction* action, const char* slot) {
        // The slot name is a string literal, so the pointer the lambda captures stays valid as
        // long as the program runs.
        connect(action, &QAction::triggered, this, [slot] { sendToFocusWidget(slot); });
    };
    wire(addItem(m_editMenu, "EditUndo", tr("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z)), "undo");
    addSeparator(m_editMenu, "EditSeparator1");
    wire(addItem(m_editMenu, "EditCut", tr("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X)), "cut");
    wire(addItem(m_editMenu, "EditCopy", tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C)), "copy");
    wire(addItem(m_editMenu, "EditPaste", tr("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V)), "paste");
    QAction* clear = addItem(m_editMenu, "EditClear", tr("&Delete"));
    connect(clear, &QAction::triggered, this, [] {
        // Text widgets have no delete slot; the Delete key does the same everywhere.
        if (QWidget* widget = QApplication::focusWidget()) {
            // An unmodified Delete press sent straight to the focused widget, which handles it as
            // though the key were typed; nothing is sent when no widget has focus.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QCoreApplication::sendEvent(widget, &press);
        }
    });
    addSeparator(m_editMenu, "EditSeparator2");
    wire(addItem(m_editMenu, "EditSelectAll", tr("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A)),
         "selectAll");
    addSeparator(m_editMenu, "EditSeparator3");
    addItem(m_editMenu, "FindItem", tr("&Find…"), QKeySequence::Find);

    // Like auto-enabled items: each item is enabled when the focused widget can do it.
    connect(m_editMenu, &QMenu::aboutToShow, this, &MainMenuBar::updateEditItems);
    // Focus changes are followed too, so the shortcuts of disabled items stay off, and those of
    // enabled ones work, even when the menu is never opened.
    connect(qApp, &QApplication::focusChanged, this, &MainMenuBar::updateEditItems);
    // Run once now so the items match whatever has focus when the menu bar is built.
    updateEditItems();
}

void MainMenuBar::updateEditItems() {
    const QWidget* focus = QApplication::focusWidget();
    const bool editable = isEditableText(focus);
    item(u"EditUndo")->setEnabled(editable && hasSlot(focus, "undo()"));
    item(u"EditCut")->setEnabled(editable && hasSlot(focus, "cut()"));
    // Copy and Select All need only the slot, so a read-only text edit can still copy and select;
    // Delete below needs only a writable text widget.
    item(u"EditCopy")->setEnabled(hasSlot(focus, "copy()"));
    item(u"EditPaste")->setEnabled(editable && hasSlot(focus, "paste()"));
    item(u"EditClear")->setEnabled(editable);
    item(u"EditSelectAll")->setEnabled(hasSlot(focus, "selectAll()"));
}

}  // namespace plugwell
