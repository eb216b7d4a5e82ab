#pragma once

#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "install/AdobeExtensionManager.h"

class QMenu;
class QMenuBar;
class QProgressBar;

namespace plugwell {

class ListBox;
class MainToolbar;
class PrivilegedRunner;
struct WellKnownFolders;

// The one document window: the installed hosts on the left, the extensions of the selected
// host on the right, the toolbar above them and a thin busy bar along the top edge.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `menuBar`, when given, becomes this window's menu bar (it is not shared on Linux).
    MainWindow(const WellKnownFolders& folders, PrivilegedRunner* runner, QMenuBar* menuBar = nullptr);
    ~MainWindow() override;

    ListBox* Products() const { return m_products; }
    ListBox* Extensions() const { return m_extensions; }
    MainToolbar* WindowToolbar() const { return m_toolbar; }
    QProgressBar* OperationInProgress() const { return m_progress; }
    AdobeExtensionManager& AEM() { return *m_aem; }
    QNetworkAccessManager& Downloader() { return m_downloader; }
    QTimer& RefreshTimer() { return m_refreshTimer; }

    // The records of the last discovery passes; row tags index them.
    const std::vector<AdobeApp>& AdobeApps() const { return m_adobeApps; }
    const std::vector<AdobeExtension>& InstalledExtensions() const { return m_installedExtensions; }

    void Products_Change();
    // Builds the context menu into `base`; false when no menu is to be shown.
    bool Products_ConstructContextualMenu(QMenu& base);
    bool Products_ContextualMenuAction(QAction* item);
    void Extensions_Change();
    bool Extensions_ConstructContextualMenu(QMenu& base);
    bool Extensions_ContextualMenuAction(QAction* item);
    void WindowToolbar_Action(QAction* item);
    void WindowToolbar_Open();
    void WindowToolbar_DropDownMenuAction(QAction* item);
    void RefreshTimer_Action();

    // The menu items, found by name in the window's menu bar.
    QAction* InstallItem() const { return menuItem(u"InstallItem"); }
    QAction* FileQuit() const { return menuItem(u"FileQuit"); }
    QAction* EditUndo() const { return menuItem(u"EditUndo"); }
    QAction* EditCut() const { return menuItem(u"EditCut"); }
    QAction* EditCopy() const { return menuItem(u"EditCopy"); }
    QAction* EditPaste() const { return menuItem(u"EditPaste"); }
    QAction* EditClear() const { return menuItem(u"EditClear"); }
    QAction* EditSelectAll() const { return menuItem(u"EditSelectAll"); }
    QAction* AboutMenuItem() const { return menuItem(u"AboutMenuItem"); }

    void Event_Open();
    void ListApps();
    void ListExtensions(const std::string& code);
    void InstallZXP(const std::filesystem::path& file);
    void ProductChanged();
    void DownloadAndInstall(const QString& url);
    void Uninstall();

protected:
    QMenu* createPopupMenu() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* menuItem(QStringView name) const;
    void showContextMenu(ListBox* list, const QPoint& position);
    const AdobeApp* selectedHost() const;

    std::unique_ptr<AdobeExtensionManager> m_aem;
    std::vector<AdobeApp> m_adobeApps;
    std::vector<AdobeExtension> m_installedExtensions;
    ListBox* m_products = nullptr;
    ListBox* m_extensions = nullptr;
    MainToolbar* m_toolbar = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer m_refreshTimer;
    QNetworkAccessManager m_downloader;
};

}  // namespace plugwell
