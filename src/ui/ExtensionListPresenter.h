#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "install/LoadDiagnosis.h"
#include "install/Reports.h"
#include "ui/BackgroundWork.h"
#include "ui/EngineAccess.h"

class QAction;
class QLineEdit;
class QProgressBar;
class QTreeWidgetItem;

namespace plugwell {

class ExtensionDetailsPane;
struct ExtensionFacts;
class ListBox;
class SignatureScan;

// The host list, the extension list with its search field, and the details pane: fills them from
// discovery passes, narrows the list by the search, tells what the selected extension is, and has
// the listed folders' signatures verified in the background so that their column fills in.
class ExtensionListPresenter : public QObject {
    Q_OBJECT

public:
    // The columns of the extension list.
    enum Column { NameColumn, VersionColumn, ScopeColumn, SignatureColumn };

    // The views it fills, all owned by the window; `busyBar` shows while a discovery pass runs.
    struct Views {
        ListBox* products = nullptr;
        ListBox* extensions = nullptr;
        QLineEdit* search = nullptr;
        ExtensionDetailsPane* details = nullptr;
        QProgressBar* busyBar = nullptr;
    };

    ExtensionListPresenter(const Views& views, EngineAccess engine, QObject* parent = nullptr);
    ~ExtensionListPresenter() override;

    // Runs work in the background as the window's one operation under way, behind a sheet saying
    // `status`; `done` gets its outcome on this thread.
    using RunOperation = std::function<void(const QString& status, BackgroundJob::Work work,
                                            std::function<void(const Outcome&)> done)>;
    // How a fix runs; without one it runs at once, on this thread.
    void setOperationRunner(RunOperation run) { m_runOperation = std::move(run); }

    // The installed hosts, "All extensions" on top.
    void listHosts();
    // The extensions of every host whose code is `code`.
    void listExtensions(const std::string& code);
    // Lists again what the selected product row stands for; nothing when none is selected.
    void relistSelection();
    // Follows a new product selection: lists its extensions, or empties the list when no product
    // is selected (false then).
    bool showSelectedProduct();
    void showSelectedDetails();
    // After an install: lists every extension, the search cleared, and selects the one installed
    // into one of the `placed` folders, so it is in sight whatever the filter was (a host vendor's
    // own extension too, for the rest of the session).
    void showInstalled(const std::vector<std::filesystem::path>& placed);

    // Whether the host vendor's own extensions ("com.adobe...") are listed; hidden unless asked.
    bool showsVendorExtensions() const { return m_showVendor; }
    void setShowVendorExtensions(bool shown);
    // Follows the View menu's checkable item for it, remembered in the settings.
    void followVendorItem(QAction& item);

    const AdobeApp* selectedHost() const;
    bool allExtensionsSelected() const;
    const AdobeExtension* selectedExtension() const;

    // The records of the last discovery passes; row tags index them.
    const std::vector<AdobeApp>& hosts() const { return m_hosts; }
    const std::vector<AdobeExtension>& installedExtensions() const { return m_installedExtensions; }

    // Whether the signatures of the listed extensions are still being verified.
    bool isVerifyingSignatures() const;

signals:
    // A listing is done; what it read of the machine (debug mode too) is current.
    void listingDone();

private:
    // The tag of the note that stands in the host list when no host is installed.
    static constexpr int kNoteTag = -2;

    void fillExtensions(const std::optional<std::string>& code);
    void selectPlaced();
    void applySearch();
    void updatePlaceholder();
    ExtensionFacts factsFor(const AdobeExtension& extension) const;
    void signatureVerified(const QString& folder, const SignatureReport& report);
    // A warning mark and the reason on a row no installed host loads.
    // The one safe fix (as `doctor --fix` has it) for an extension that does not load, if any.
    std::optional<LoadFix> fixFor(const AdobeExtension& extension) const;
    void fixSelected();
    void markIfLoadsNowhere(QTreeWidgetItem* row, const AdobeExtension& extension,
                            const SignatureReport& report) const;

    Views m_views;
    EngineAccess m_engine;
    std::vector<AdobeApp> m_hosts;
    std::vector<AdobeExtension> m_installedExtensions;
    std::unique_ptr<SignatureScan> m_signatureScan;
    QHash<QString, SignatureReport> m_signatures;  // by folder, for the listing shown
    std::optional<LoadMachine> m_loadMachine;      // hosts, debug mode and copies, for the listing shown
    RunOperation m_runOperation;
    bool m_showVendor = false;
    std::vector<std::filesystem::path> m_installedHere;  // listed whatever the vendor filter
    std::vector<std::filesystem::path> m_toSelect;       // the next listing selects the row of one
};

}  // namespace plugwell
