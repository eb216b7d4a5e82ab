#pragma once

#include <QMenuBar>
#include <QStringView>

class QMenu;

namespace plugwell {

// The application's menus. One instance serves the application: on macOS it is the global menu
// bar, elsewhere the main window takes it over. Every menu and item is named, and found by name.
class MainMenuBar : public QMenuBar {
    Q_OBJECT

public:
    explicit MainMenuBar(QWidget* parent = nullptr);

    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* editMenu() const { return m_editMenu; }
    QMenu* viewMenu() const { return m_viewMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    // The item (or separator) of that name; null when there is none.
    QAction* item(QStringView name) const;

private:
    QAction* addItem(QMenu* menu, const char* name, const QString& text, const QKeySequence& shortcut = {});
    void addSeparator(QMenu* menu, const char* name);
    void buildEditMenu();
    void updateEditItems();

    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
};

}  // namespace plugwell
