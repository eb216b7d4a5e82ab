#pragma once

#include <QHash>
#include <QMainWindow>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "install/AdobeExtensionManager.h"
#include "install/PackageCheck.h"
#include "signature/SignatureReport.h"

class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMimeData;
class QProgressBar;
class QPushButton;
class QSslCertificate;

namespace plugwell {

class ApplicationServices;
class BackgroundJob;
class ExtensionDetailsPane;
struct ExtensionFacts;
class SignatureScan;
class GuardedRunner;
class InstallQueue;
class ProgressSheet;
class ExtractionWatch;
class ListBox;
class MainToolbar;
class PackageDownloader;
class PrivilegedRunner;
struct WellKnownFolders;

// The one document window: the installed hosts on the left ("All extensions" on top), the
// extensions of the selected host with a search field in the middle, the details of the selected
// extension on the right, the toolbar above them and a thin busy bar along the top edge. Installs
// and removals run in the background behind a progress sheet; downloads show in the status bar.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `app` installs, shows the about box and holds the menu bar and the dialogs; `menuBar`, when
    // given, becomes this window's menu bar (it is not shared on Linux).
    MainWindow(ApplicationServices& app, const WellKnownFolders& folders, PrivilegedRunner* runner,
               QMenuBar* menuBar = nullptr);
    ~MainWindow() override;

    ListBox* Products() const { return m_products; }
    ListBox* Extensions() const { return m_extensions; }
    MainToolbar* WindowToolbar() const { return m_toolbar; }
    QProgressBar* OperationInProgress() const { return m_progress; }
    AdobeExtensionManager& AEM() { return *m_aem; }
    PackageDownloader& Downloader() { return *m_downloader; }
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
    // The end of a download: the file lies in `folder`, which goes once the file is installed. The
    // three are connected to the signals of `Downloader`.
    void Downloader_FileReceived(const QString& url, int status, const std::filesystem::path& file,
                                 std::unique_ptr<TemporaryFolder> folder);
    void Downloader_Error(const QString& error);
    void Downloader_ReceivingProgressed(qint64 received, qint64 total);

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
    // Drops of one .zxp file; true refuses the drag.
    bool Event_DragEnter(const QMimeData* item, Qt::DropAction action);
    void Event_DragExit();
    void Event_DropObject(const QMimeData* item, Qt::DropAction action);
    void ListApps();
    void ListExtensions(const std::string& code);
    void InstallZXP(const std::filesystem::path& file);
    void ProductChanged();
    void DownloadAndInstall(const QString& url);
    void Uninstall();

    QLineEdit* searchField() const { return m_search; }
    ExtensionDetailsPane* detailsPane() const { return m_details; }
    ProgressSheet* progressSheet() const { return m_sheet; }
    // The download line of the status bar: its text and its Cancel button.
    QLabel* downloadStatus() const { return m_downloadStatus; }
    QPushButton* downloadCancel() const { return m_downloadCancel; }

    // Whether an install or a removal is under way or its outcome is being told.
    bool isBusy() const;
    // Whether a download is under way; a second one is refused meanwhile.
    bool isDownloading() const;
    // Stops the install under way, as the sheet's Cancel does; false once its script runs.
    bool cancelInstall();
    // Test hooks: trust a test server's own certificate authority for downloads; work through
    // another manager.
    void addDownloadCaCertificate(const QSslCertificate& certificate);
    void setAEM(std::unique_ptr<AdobeExtensionManager> manager);

    // Where the next installs go, as chosen in File > Install For (all users unless changed).
    Scope installScope() const;
    void setInstallScope(Scope scope);
    // Asks, then switches debug mode for every CEP version; the menu item shows the result.
    void setDebugMode(bool on);
    // Whether debug mode is on for every CEP version.
    bool isDebugModeOn() const;
    // Whether the signatures of the listed extensions are still being verified.
    bool isVerifyingSignatures() const;

    // The columns of the extension list.
    enum Column { NameColumn, VersionColumn, ScopeColumn, SignatureColumn };

protected:
    QMenu* createPopupMenu() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* menuItem(QStringView name) const;
    void showContextMenu(ListBox* list, const QPoint& position);
    const AdobeApp* selectedHost() const;
    bool allExtensionsSelected() const;
    const AdobeExtension* selectedExtension() const;
    void fillExtensions(const std::optional<std::string>& code);
    void relistSelection();
    void applySearch();
    void updatePlaceholder();
    void showSelectedDetails();
    void wireMenuItems();
    void refreshDebugModeItem();
    ExtensionFacts factsFor(const AdobeExtension& extension) const;
    void signatureVerified(const QString& folder, const SignatureReport& report);

    enum class Stage { Idle, Unpacking, Asking, Preparing, Running, Cancelling, Removing };
    void startInstall(const std::filesystem::path& file, std::function<void(const Outcome&)> done);
    struct CheckedPackage;
    void runInstall(const std::filesystem::path& file, std::shared_ptr<CheckedPackage> run,
                    std::function<void(const Outcome&)> done);
    void startWork(Stage stage, const QString& subject);
    void endWork();
    void updateSheet();
    void stepAsideForDialog(bool asking);
    void tellInstallOutcome(const std::filesystem::path& file, const Outcome& outcome);
    void tellRemovalOutcome(const Outcome& outcome);
    void resetProgress();
    void setHighlighted(bool on);
    void cancelDownload();

    ApplicationServices& m_app;
    std::unique_ptr<AdobeExtensionManager> m_aem;
    std::vector<AdobeApp> m_adobeApps;
    std::vector<AdobeExtension> m_installedExtensions;
    ListBox* m_products = nullptr;
    ListBox* m_extensions = nullptr;
    QLineEdit* m_search = nullptr;
    ExtensionDetailsPane* m_details = nullptr;
    MainToolbar* m_toolbar = nullptr;
    QProgressBar* m_progress = nullptr;
    ProgressSheet* m_sheet = nullptr;
    QLabel* m_downloadStatus = nullptr;
    QProgressBar* m_downloadBar = nullptr;
    QPushButton* m_downloadCancel = nullptr;
    QTimer m_refreshTimer;
    QTimer m_sheetTimer;
    std::unique_ptr<PackageDownloader> m_downloader;
    std::unique_ptr<GuardedRunner> m_guard;  // the runner of the window's own manager
    std::unique_ptr<InstallQueue> m_installs;
    // The job under way and what it works on; the prompter's calls go through m_promptContext,
    // which goes before the job is waited for, so a dialog call never waits on a window that goes.
    BackgroundJob* m_job = nullptr;
    QObject* m_promptContext = nullptr;
    std::shared_ptr<ExtractionWatch> m_watch;  // the unpacking under way, shared with its job
    Stage m_stage = Stage::Idle;
    QString m_subject;
    bool m_cancelled = false;
    std::vector<AdobeExtension> m_lastInstalled;
    std::vector<Warning> m_lastWarnings;
    std::vector<SkippedEntry> m_lastSkipped;
    std::unique_ptr<SignatureScan> m_signatureScan;
    QHash<QString, SignatureReport> m_signatures;  // by folder, for the listing shown
};

}  // namespace plugwell
