#pragma once

#include <QToolBar>
#include <QUrl>

class QToolButton;

namespace plugwell {

// The main window's toolbar: Install, Uninstall, a flexible space, the Extensions download menu
// and About, in that order; the index of an item is its position.
class MainToolbar : public QToolBar {
    Q_OBJECT

public:
    explicit MainToolbar(QWidget* parent = nullptr);

    QAction* installItem() const { return m_installItem; }
    QAction* uninstallItem() const { return m_uninstallItem; }
    QAction* spaceItem() const { return m_spaceItem; }  // the flexible space
    QAction* extensionsItem() const { return m_extensionsItem; }
    QAction* aboutItem() const { return m_aboutItem; }
    QAction* item(int index) const;
    // The button that shows the download menu.
    QToolButton* extensionsButton() const;
    // Gives the Extensions item its drop-down menu, shown as soon as the button is pressed.
    void setDropDownMenu(QMenu* menu);

    // Where the package behind a download menu tag is fetched from; empty for an unknown tag.
    static QUrl downloadUrl(const QString& tag);
    // Test hook: fetch from this origin ("https://127.0.0.1:4433") instead of the built-in
    // download host; an empty text restores it.
    static void setDownloadServer(const QString& origin);

private:
    QAction* m_installItem = nullptr;
    QAction* m_uninstallItem = nullptr;
    QAction* m_spaceItem = nullptr;
    QAction* m_extensionsItem = nullptr;
    QAction* m_aboutItem = nullptr;
};

}  // namespace plugwell
