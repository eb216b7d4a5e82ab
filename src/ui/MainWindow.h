#pragma once

#include <QMainWindow>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "install/Engine.h"
#include "ui/DebugModeSwitch.h"
#include "ui/DownloadController.h"
#include "ui/ExtensionListPresenter.h"
#include "ui/InstallController.h"
#include "ui/RemovalController.h"

class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QSplitter;
class QVBoxLayout;

namespace plugwell {

class ApplicationServices;
class ExtensionDetailsPane;
class GuardedRunner;
class ListBox;
class MainToolbar;
class PrivilegedRunner;
class ProgressSheet;
struct WellKnownFolders;

// The one document window: the installed hosts on the left ("All extensions" on top), the
// extensions of the selected host with a search field in the middle, the details of the selected
// extension on the right, the toolbar above them and a thin busy bar along the top edge. It lays
// them out and wires the commands to the flows: the list, installs, removal and downloads each
// have a class of their own.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `app` installs, shows the about box and holds the menu bar and the dialogs; `menuBar`, when
    // given, becomes this window's menu bar (it is not shared on Linux).
    MainWindow(ApplicationServices& app, const WellKnownFolders& folders, PrivilegedRunner* runner,
               QMenuBar* menuBar = nullptr);
    ~MainWindow() override;

    ListBox* products() const { return m_products; }
    ListBox* extensions() const { return m_extensions; }
    QLineEdit* searchField() const { return m_search; }
    ExtensionDetailsPane* detailsPane() const { return m_details; }
    MainToolbar* toolbar() const { return m_toolbar; }
    QProgressBar* operationInProgress() const { return m_progress; }
    QTimer& refreshTimer() { return m_refreshTimer; }
    const Engine& engine() const { return *m_engine; }

    ExtensionListPresenter& list() { return *m_list; }
    InstallController& installs() { return *m_installs; }
    DownloadController& downloads() { return *m_downloads; }
    DebugModeSwitch* debugMode() const { return m_debugMode.get(); }

    // The records of the last discovery passes; row tags index them.
    const std::vector<AdobeApp>& hosts() const { return m_list->hosts(); }
    const std::vector<AdobeExtension>& installedExtensions() const { return m_list->installedExtensions(); }
    using enum ExtensionListPresenter::Column;

    void productSelectionChanged();
    void extensionSelectionChanged();
    // Build the context menus into `base`; false when no menu is to be shown.
    bool buildProductsMenu(QMenu& base);
    bool buildExtensionsMenu(QMenu& base);
    bool productsMenuChosen(QAction* item);
    bool extensionsMenuChosen(QAction* item);
    void toolbarTriggered(QAction* item);
    void downloadMenuChosen(QAction* item);
    // Lists again what the selected product stands for, as the refresh timer does when it fires.
    void refresh();

    // The menu items, found by name in the window's menu bar.
    QAction* installItem() const { return menuItem(u"InstallItem"); }
    QAction* quitItem() const { return menuItem(u"FileQuit"); }
    QAction* editUndo() const { return menuItem(u"EditUndo"); }
    QAction* editCut() const { return menuItem(u"EditCut"); }
    QAction* editCopy() const { return menuItem(u"EditCopy"); }
    QAction* editPaste() const { return menuItem(u"EditPaste"); }
    QAction* editClear() const { return menuItem(u"EditClear"); }
    QAction* editSelectAll() const { return menuItem(u"EditSelectAll"); }
    QAction* aboutMenuItem() const { return menuItem(u"AboutMenuItem"); }

    void installPackage(const std::filesystem::path& file) { m_installs->add(file); }
    void downloadAndInstall(const QString& url) { m_downloads->downloadAndInstall(url); }
    void uninstallSelected() { m_removal->uninstallSelected(); }

    // Whether an install or a removal is under way or its outcome is being told.
    bool isBusy() const { return m_installs->isBusy(); }
    // Stops the install under way, as the sheet's Cancel does; false once its script runs.
    bool cancelInstall() { return m_installs->cancel(); }
    ProgressSheet* progressSheet() const { return m_installs->sheet(); }
    bool isDownloading() const { return m_downloads->isDownloading(); }
    bool isVerifyingSignatures() const { return m_list->isVerifyingSignatures(); }

    // Test hook: work through another engine from the next operation on.
    void setEngine(std::shared_ptr<Engine> engine);

    // Where the next installs go, as chosen in File > Install For (all users unless changed).
    Scope installScope() const;
    void setInstallScope(Scope scope);

protected:
    QMenu* createPopupMenu() override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildContent();
    QAction* menuItem(QStringView name) const;
    void showContextMenu(ListBox* list, const QPoint& position);
    void setUpDownloadMenu();
    void wireMenuItems();
    void setHighlighted(bool on);

    ApplicationServices& m_app;
    std::unique_ptr<GuardedRunner> m_guard;  // the runner of the window's own engine
    std::shared_ptr<Engine> m_engine;
    ListBox* m_products = nullptr;
    ListBox* m_extensions = nullptr;
    QLineEdit* m_search = nullptr;
    ExtensionDetailsPane* m_details = nullptr;
    QSplitter* m_splitter = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
    MainToolbar* m_toolbar = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer m_refreshTimer;
    // Declared after the engine and its runner, so they go first: a job still running is waited
    // for before the engine it works through goes.
    std::unique_ptr<ExtensionListPresenter> m_list;
    std::unique_ptr<InstallController> m_installs;
    std::unique_ptr<RemovalController> m_removal;
    std::unique_ptr<DownloadController> m_downloads;
    std::unique_ptr<DebugModeSwitch> m_debugMode;
};

}  // namespace plugwell
