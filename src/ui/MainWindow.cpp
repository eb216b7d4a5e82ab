#include "ui/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>

#include "catalogue/Compatibility.h"
#include "catalogue/ExtensionCatalogue.h"
#include "install/PackageInstaller.h"
#include "platform/PlayerDebugMode.h"
#include "platform/TemporaryFolder.h"
#include "platform/Text.h"
#include "platform/WellKnownFolders.h"
#include "ui/ApplicationServices.h"
#include "ui/BackgroundWork.h"
#include "ui/DocumentTypes.h"
#include "ui/ExtensionDetailsPane.h"
#include "ui/ExtensionInfo.h"
#include "ui/InstallQueue.h"
#include "ui/InstallSummary.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainToolbar.h"
#include "ui/MessageBox.h"
#include "ui/OutcomeText.h"
#include "ui/PackageDownloader.h"
#include "ui/PathText.h"
#include "ui/ProgressSheet.h"
#include "ui/SignatureScan.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// Room for the lists and the details pane side by side; the window can still be made as small as
// 430 by 150.
constexpr QSize kContentSize(880, 440);

// The first file of a drag, when it is a local ZXP package; further files are not looked at.
std::optional<QString> draggedPackage(const QMimeData* item) {
    if (item == nullptr || !item->hasUrls()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = item->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        return std::nullopt;
    }
    QString file = urls.first().toLocalFile();
    if (!DocumentTypes::isAcceptedFile(file)) {
        return std::nullopt;
    }
    return file;
}

QString fileNameOf(const fs::path& file) {
    return toQString(file.filename());
}

}  // namespace

MainWindow::MainWindow(ApplicationServices& app, const WellKnownFolders& folders, PrivilegedRunner* runner,
                       QMenuBar* menuBar)
    : m_app(app),
      m_downloader(std::make_unique<PackageDownloader>()),
      m_guard(runner != nullptr ? std::make_unique<GuardedRunner>(*runner) : nullptr) {
    m_aem = std::make_unique<AdobeExtensionManager>(folders, m_guard.get());
    setWindowTitle(tr("Plugwell"));
    setUnifiedTitleAndToolBarOnMac(true);
    if (menuBar != nullptr) {
        setMenuBar(menuBar);
    }

    auto* content = new QWidget(this);
    content->setMinimumSize(430, 150);
    content->setMaximumSize(32000, 32000);
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(12);

    m_products = new ListBox({tr("Products")}, content);
    m_products->setObjectName(QStringLiteral("Products"));
    m_products->setAccessibleName(tr("Products"));
    m_products->setAccessibleDescription(
        tr("The installed host applications; choose one to see its extensions."));
    m_products->setFixedWidth(198);
    layout->addWidget(m_products);

    // The extensions with their search field, and the details pane, share the rest; the user can
    // move the line between them, and either can be folded away in a small window.
    auto* splitter = new QSplitter(Qt::Horizontal, content);
    splitter->setObjectName(QStringLiteral("DetailsSplitter"));
    splitter->setChildrenCollapsible(true);
    auto* middle = new QWidget(splitter);
    auto* middleColumn = new QVBoxLayout(middle);
    middleColumn->setContentsMargins(0, 0, 0, 0);
    middleColumn->setSpacing(6);
    m_search = new QLineEdit(middle);
    m_search->setObjectName(QStringLiteral("SearchField"));
    m_search->setPlaceholderText(tr("Search by name or bundle id"));
    m_search->setAccessibleName(tr("Search extensions"));
    m_search->setClearButtonEnabled(true);
    middleColumn->addWidget(m_search);
    m_extensions = new ListBox({tr("Name"), tr("Version"), tr("Scope"), tr("Signature")}, middle);
    m_extensions->setObjectName(QStringLiteral("Extensions"));
    m_extensions->setAccessibleName(tr("Extensions"));
    m_extensions->setAccessibleDescription(
        tr("The installed extensions; Delete uninstalls the selected one."));
    m_extensions->header()->resizeSection(SignatureColumn, 76);
    m_extensions->header()->resizeSection(VersionColumn, 80);
    m_extensions->header()->resizeSection(ScopeColumn, 64);
    m_extensions->headerItem()->setToolTip(ScopeColumn,
                                           tr("All users: the shared extensions folder. Only me: your own."));
    m_extensions->headerItem()->setToolTip(SignatureColumn,
                                           tr("Whether the folder is signed, and unchanged since."));
    middleColumn->addWidget(m_extensions, 1);
    m_details = new ExtensionDetailsPane(splitter);
    m_details->setMinimumWidth(200);
    splitter->addWidget(middle);
    splitter->addWidget(m_details);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({370, 260});
    layout->addWidget(splitter, 1);
    setCentralWidget(content);
    setTabOrder(m_products, m_search);
    setTabOrder(m_search, m_extensions);
    setTabOrder(m_extensions, m_details->showFolderButton());

    m_toolbar = new MainToolbar(this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);

    // Laid over the content's top edge rather than in its layout, so showing it moves nothing.
    m_progress = new QProgressBar(content);
    m_progress->setObjectName(QStringLiteral("OperationInProgress"));
    m_progress->setAccessibleName(tr("Operation in progress"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
    m_progress->setFocusPolicy(Qt::NoFocus);
    m_progress->hide();
    content->installEventFilter(this);
    m_extensions->installEventFilter(this);

    m_sheet = new ProgressSheet(this);
    connect(m_sheet, &ProgressSheet::cancelRequested, this, [this] { cancelInstall(); });
    m_sheetTimer.setInterval(100);
    connect(&m_sheetTimer, &QTimer::timeout, this, &MainWindow::updateSheet);

    // A download runs while the window stays usable: its progress and Cancel live in the status bar.
    m_downloadStatus = new QLabel(this);
    m_downloadStatus->setObjectName(QStringLiteral("DownloadStatus"));
    m_downloadStatus->setAccessibleName(tr("Download status"));
    m_downloadBar = new QProgressBar(this);
    m_downloadBar->setObjectName(QStringLiteral("DownloadProgress"));
    m_downloadBar->setAccessibleName(tr("Download progress"));
    m_downloadBar->setTextVisible(false);
    m_downloadBar->setMaximumWidth(160);
    m_downloadCancel = new QPushButton(tr("Cancel"), this);
    m_downloadCancel->setObjectName(QStringLiteral("DownloadCancel"));
    m_downloadCancel->setAccessibleName(tr("Cancel the download"));
    statusBar()->addWidget(m_downloadStatus, 1);
    statusBar()->addPermanentWidget(m_downloadBar);
    statusBar()->addPermanentWidget(m_downloadCancel);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->hide();
    connect(m_downloadCancel, &QPushButton::clicked, this, &MainWindow::cancelDownload);

    m_signatureScan = std::make_unique<SignatureScan>();
    connect(m_signatureScan.get(), &SignatureScan::verified, this, &MainWindow::signatureVerified);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(500);

    m_installs = std::make_unique<InstallQueue>(
        [this](const fs::path& file, InstallQueue::Done done) { startInstall(file, std::move(done)); },
        [this](const fs::path& file, const Outcome& outcome) { tellInstallOutcome(file, outcome); });

    connect(m_products, &QTreeWidget::itemSelectionChanged, this, &MainWindow::Products_Change);
    connect(m_extensions, &QTreeWidget::itemSelectionChanged, this, &MainWindow::Extensions_Change);
    connect(m_extensions, &ListBox::deletePressed, this, &MainWindow::Uninstall);
    connect(m_search, &QLineEdit::textChanged, this, &MainWindow::applySearch);
    connect(m_products, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showContextMenu(m_products, position); });
    connect(m_extensions, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showContextMenu(m_extensions, position); });
    connect(m_toolbar, &QToolBar::actionTriggered, this, &MainWindow::WindowToolbar_Action);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MainWindow::RefreshTimer_Action);
    connect(m_downloader.get(), &PackageDownloader::fileReceived, this,
            [this](const QString& url, int status, const fs::path& file) {
                Downloader_FileReceived(url, status, file, m_downloader->takeReceivedFolder());
            });
    connect(m_downloader.get(), &PackageDownloader::error, this, &MainWindow::Downloader_Error);
    connect(m_downloader.get(), &PackageDownloader::receivingProgressed, this,
            &MainWindow::Downloader_ReceivingProgressed);

    WindowToolbar_Open();
    wireMenuItems();

    // The designed size is that of the content; the menu bar and the toolbar come on top.
    resize(kContentSize);
    this->layout()->activate();
    resize(kContentSize + (size() - content->size()));

    Event_Open();
}

MainWindow::~MainWindow() {
    m_signatureScan.reset();
    // A dialog call from the job is dropped (it declines) before the job is waited for.
    delete m_promptContext;
    m_promptContext = nullptr;
    if (m_job != nullptr) {
        cancelInstall();
        if (m_watch) {
            m_watch->cancel();
        }
        delete m_job;
    }
}

void MainWindow::wireMenuItems() {
    // The toolbar's commands, reachable from the menu bar with their shortcuts too.
    if (QAction* uninstall = menuItem(u"UninstallItem")) {
        connect(uninstall, &QAction::triggered, this, &MainWindow::Uninstall);
        uninstall->setEnabled(m_toolbar->ToolItem2()->isEnabled());
        connect(m_toolbar->ToolItem2(), &QAction::changed, uninstall,
                [this, uninstall] { uninstall->setEnabled(m_toolbar->ToolItem2()->isEnabled()); });
    }
    for (const auto& [name, tag] :
         {std::pair{u"DownloadLumatoneItem", "LMT"}, std::pair{u"DownloadSeamfoldItem", "SMF"}}) {
        if (QAction* item = menuItem(name)) {
            connect(item, &QAction::triggered, this, [this, tag = QString::fromLatin1(tag)] {
                DownloadAndInstall(MainToolbar::downloadUrl(tag).toString());
            });
        }
    }
    if (QAction* debugMode = menuItem(u"DebugModeItem")) {
        connect(debugMode, &QAction::triggered, this, &MainWindow::setDebugMode);
        refreshDebugModeItem();
    }
    if (QAction* find = menuItem(u"FindItem")) {
        connect(find, &QAction::triggered, this, [this] {
            m_search->setFocus(Qt::ShortcutFocusReason);
            m_search->selectAll();
        });
    }
}

void MainWindow::Event_Open() {
    setAcceptDrops(true);
    ListApps();
}

void MainWindow::ListApps() {
    m_progress->show();
    m_adobeApps = m_aem->GetApplications("");
    m_products->clear();
    m_products->addRow({tr("All extensions")}, ListBox::kPinnedTag);
    QFont bold = m_products->font();
    bold.setBold(true);
    m_products->topLevelItem(0)->setFont(0, bold);
    for (std::size_t i = 0; i < m_adobeApps.size(); ++i) {
        m_products->addRow({QString::fromStdString(m_adobeApps[i].Name)}, static_cast<int>(i));
    }
    m_progress->hide();
    updatePlaceholder();
    repaint();
}

void MainWindow::ListExtensions(const std::string& code) {
    fillExtensions(code);
}

void MainWindow::fillExtensions(const std::optional<std::string>& code) {
    m_progress->show();
    // Lets the bar be drawn before the scan; user input waits, so nothing re-enters the listing.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Both folders: the shared one's first, then the user's; each row says which.
    m_installedExtensions = m_aem->installedExtensions(VendorExtensions::Hidden);
    m_extensions->clear();
    m_signatures.clear();
    std::vector<fs::path> folders;
    for (std::size_t i = 0; i < m_installedExtensions.size(); ++i) {
        const AdobeExtension& extension = m_installedExtensions[i];
        if (code && !extension.HasApp(*code)) {
            continue;
        }
        m_extensions->addRow(
            {QString::fromStdString(extension.Name), QString::fromStdString(extension.Version),
             extension.scope == ExtensionScope::User ? tr("Only me") : tr("All users"),
             extension.Path ? QStringLiteral("…") : QStringLiteral("—")},
            static_cast<int>(i));
        if (extension.Path) {
            folders.push_back(*extension.Path);
        }
    }
    // Verified off this thread: the list shows now, the signature column fills in.
    m_signatureScan->start(std::move(folders));
    m_progress->hide();
    applySearch();
}

void MainWindow::relistSelection() {
    if (allExtensionsSelected()) {
        fillExtensions(std::nullopt);
    } else if (const AdobeApp* host = selectedHost()) {
        // A copy: the listing lets events run, and nothing may pull the record from under it.
        const std::string code = host->Signature;
        ListExtensions(code);
    }
}

const AdobeApp* MainWindow::selectedHost() const {
    const std::optional<int> tag = m_products->selectedTag();
    if (!tag || *tag < 0 || static_cast<std::size_t>(*tag) >= m_adobeApps.size()) {
        return nullptr;
    }
    return &m_adobeApps[static_cast<std::size_t>(*tag)];
}

bool MainWindow::allExtensionsSelected() const {
    return m_products->selectedTag() == ListBox::kPinnedTag;
}

const AdobeExtension* MainWindow::selectedExtension() const {
    const std::optional<int> tag = m_extensions->selectedTag();
    if (!tag || *tag < 0 || static_cast<std::size_t>(*tag) >= m_installedExtensions.size()) {
        return nullptr;
    }
    return &m_installedExtensions[static_cast<std::size_t>(*tag)];
}

void MainWindow::applySearch() {
    const QString words = m_search->text().trimmed();
    for (int i = 0; i < m_extensions->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_extensions->topLevelItem(i);
        const int tag = row->data(0, Qt::UserRole).toInt();
        bool shown = true;
        if (!words.isEmpty() && tag >= 0 && static_cast<std::size_t>(tag) < m_installedExtensions.size()) {
            const AdobeExtension& extension = m_installedExtensions[static_cast<std::size_t>(tag)];
            shown = QString::fromStdString(extension.Name).contains(words, Qt::CaseInsensitive) ||
                    QString::fromStdString(extension.BundleId).contains(words, Qt::CaseInsensitive);
        }
        row->setHidden(!shown);
        if (!shown && row->isSelected()) {
            row->setSelected(false);  // a hidden row is not the one the commands act on
        }
    }
    updatePlaceholder();
}

void MainWindow::updatePlaceholder() {
    QString hint;
    if (m_extensions->visibleRowCount() > 0) {
        hint.clear();
    } else if (!m_products->selectedTag()) {
        hint = tr("Choose a product, or drop a .zxp here");
    } else if (m_extensions->topLevelItemCount() > 0) {
        hint = tr("No extension matches “%1”.").arg(m_search->text().trimmed());
    } else if (const AdobeApp* host = selectedHost()) {
        hint = tr("No extensions for %1 yet.\nDrop a .zxp here to install one.")
                   .arg(QString::fromStdString(host->Name));
    } else {
        hint = tr("No extensions installed yet.\nDrop a .zxp here to install one.");
    }
    m_extensions->setPlaceholderText(hint);
}

ExtensionFacts MainWindow::factsFor(const AdobeExtension& extension) const {
    ExtensionFacts facts;
    facts.scope = scopeText(extension.scope);
    facts.requiredCepVersion = QString::fromStdString(extension.requiredRuntime);
    if (extension.Path) {
        const auto found = m_signatures.constFind(toQString(*extension.Path));
        if (found == m_signatures.constEnd()) {
            facts.signatureStatus = tr("checking…");
        } else {
            const SignatureReport& report = *found;
            facts.signatureStatus = QString::fromStdString(std::string(signatureStatusName(report.status)));
            if (report.status == SignatureStatus::Unsigned) {
                facts.signatureStatus += tr(" (hosts load it only with debug mode on)");
            } else if (!report.mismatched.empty() || !report.unlisted.empty()) {
                QStringList files;
                for (const std::string& file : report.mismatched) {
                    files.append(QString::fromStdString(file));
                }
                for (const std::string& file : report.unlisted) {
                    files.append(QString::fromStdString(file));
                }
                facts.signatureStatus +=
                    tr(": %1").arg(files.mid(0, 3).join(QStringLiteral(", "))) +
                    (files.size() > 3 ? tr(" and %1 more").arg(files.size() - 3) : QString());
            } else if (!report.reason.empty()) {
                facts.signatureStatus += tr(": %1").arg(QString::fromStdString(report.reason));
            }
            facts.signer = QString::fromStdString(report.signer);
        }
    }
    return facts;
}

void MainWindow::signatureVerified(const QString& folder, const SignatureReport& report) {
    m_signatures.insert(folder, report);
    for (int i = 0; i < m_extensions->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_extensions->topLevelItem(i);
        const int tag = row->data(0, Qt::UserRole).toInt();
        if (tag < 0 || static_cast<std::size_t>(tag) >= m_installedExtensions.size()) {
            continue;
        }
        const AdobeExtension& extension = m_installedExtensions[static_cast<std::size_t>(tag)];
        if (extension.Path && toQString(*extension.Path) == folder) {
            row->setText(SignatureColumn,
                         QString::fromStdString(std::string(signatureStatusName(report.status))));
            row->setToolTip(SignatureColumn, signatureText(report));
        }
    }
    if (const AdobeExtension* selected = selectedExtension();
        selected != nullptr && selected->Path && toQString(*selected->Path) == folder) {
        showSelectedDetails();
    }
}

bool MainWindow::isVerifyingSignatures() const {
    return m_signatureScan->isRunning();
}

void MainWindow::showSelectedDetails() {
    if (const AdobeExtension* extension = selectedExtension()) {
        m_details->showExtension(*extension, m_adobeApps, factsFor(*extension));
    } else {
        m_details->clear();
    }
}

void MainWindow::Products_Change() {
    ProductChanged();
}

void MainWindow::ProductChanged() {
    m_toolbar->ToolItem2()->setEnabled(false);
    if (allExtensionsSelected() || selectedHost() != nullptr) {
        relistSelection();
        m_toolbar->ToolItem1()->setEnabled(true);
    } else {
        m_extensions->clear();
        updatePlaceholder();
    }
    showSelectedDetails();
}

void MainWindow::Extensions_Change() {
    showSelectedDetails();
    if (!m_extensions->selectedTag()) {
        m_toolbar->ToolItem2()->setEnabled(false);
        return;
    }
    m_toolbar->ToolItem1()->setEnabled(true);
    m_toolbar->ToolItem2()->setEnabled(true);
}

bool MainWindow::Products_ConstructContextualMenu(QMenu& base) {
    if (!m_products->selectedTag()) {
        return false;
    }
    base.addAction(tr("Install…"));
    return true;
}

bool MainWindow::Products_ContextualMenuAction(QAction* /*item*/) {
    if (!m_products->selectedTag()) {
        return false;
    }
    m_app.DoInstall();
    return true;
}

bool MainWindow::Extensions_ConstructContextualMenu(QMenu& base) {
    if (!m_extensions->selectedTag()) {
        return false;
    }
    base.addAction(tr("Uninstall"));
    return true;
}

bool MainWindow::Extensions_ContextualMenuAction(QAction* /*item*/) {
    if (!m_extensions->selectedTag()) {
        return false;
    }
    Uninstall();
    return true;
}

void MainWindow::showContextMenu(ListBox* list, const QPoint& position) {
    // Built anew on every request, and only while a row is selected.
    QMenu menu(this);
    const bool show = list == m_products ? Products_ConstructContextualMenu(menu)
                                         : Extensions_ConstructContextualMenu(menu);
    if (!show) {
        return;
    }
    QAction* chosen = menu.exec(list->viewport()->mapToGlobal(position));
    if (chosen == nullptr) {
        return;
    }
    if (list == m_products) {
        Products_ContextualMenuAction(chosen);
    } else {
        Extensions_ContextualMenuAction(chosen);
    }
}

void MainWindow::WindowToolbar_Open() {
    auto* menu = new QMenu(this);
    menu->addAction(tr("Install Lumatone…"))->setData(QStringLiteral("LMT"));
    menu->addAction(tr("Install Seamfold…"))->setData(QStringLiteral("SMF"));
    connect(menu, &QMenu::triggered, this, &MainWindow::WindowToolbar_DropDownMenuAction);
    m_toolbar->setDropDownMenu(menu);
}

void MainWindow::WindowToolbar_Action(QAction* item) {
    // Items are told apart by the action itself, so a translated caption changes nothing; the
    // drop-down button and the space do nothing here.
    if (item == m_toolbar->ToolItem1()) {
        m_app.DoInstall();
    } else if (item == m_toolbar->ToolItem2()) {
        Uninstall();
    } else if (item == m_toolbar->AboutItem()) {
        m_app.showAbout();
    }
}

void MainWindow::WindowToolbar_DropDownMenuAction(QAction* item) {
    const QUrl url = MainToolbar::downloadUrl(item->data().toString());
    if (!url.isEmpty()) {
        DownloadAndInstall(url.toString());
    }
}

void MainWindow::RefreshTimer_Action() {
    relistSelection();
}

void MainWindow::InstallZXP(const fs::path& file) {
    m_installs->add(file);
}

bool MainWindow::isBusy() const {
    return m_installs->isBusy();
}

void MainWindow::startWork(Stage stage, const QString& subject) {
    m_stage = stage;
    m_subject = subject;
    m_cancelled = false;
    m_progress->show();
    m_promptContext = new QObject(this);
    updateSheet();
    m_sheet->show();
    m_sheetTimer.start();
}

void MainWindow::endWork() {
    m_sheetTimer.stop();
    m_sheet->hide();
    m_progress->hide();
    m_stage = Stage::Idle;
    delete m_promptContext;
    m_promptContext = nullptr;
    m_watch.reset();
    if (m_job != nullptr) {
        m_job->deleteLater();
        m_job = nullptr;
    }
}

// What an install carries from its check to its run: the workspace the package was unpacked into
// once, and what the check found there.
struct MainWindow::CheckedPackage {
    std::unique_ptr<TemporaryFolder> workspace;
    std::optional<PackageCheck> check;
    Outcome failure;  // when the package could not be checked at all
    std::vector<DebugModeState> debugMode;
};

void MainWindow::startInstall(const fs::path& file, std::function<void(const Outcome&)> done) {
    // The package is unpacked once, for the check; what is installed is what was checked.
    const Scope scope = installScope();
    startWork(Stage::Unpacking, fileNameOf(file));
    m_watch = std::make_shared<ExtractionWatch>();
    if (m_guard) {
        m_guard->arm({});
    }
    auto run = std::make_shared<CheckedPackage>();
    std::shared_ptr<ExtractionWatch> watch = m_watch;
    AdobeExtensionManager* manager = m_aem.get();
    m_job = new BackgroundJob(
        [manager, file, scope, run, watch] {
            try {
                run->workspace = std::make_unique<TemporaryFolder>(manager->folders().temporary);
                run->check = manager->Check(file, scope, *run->workspace, watch.get());
            } catch (const std::exception& error) {
                // Not even readable: told in the install's own words.
                run->failure = PackageInstaller::failureOf(file, error);
                run->check.reset();
                run->workspace.reset();
            }
            if (run->check && std::any_of(run->check->warnings.begin(), run->check->warnings.end(),
                                          [](const Warning& w) { return w.code == WarningCode::Unsigned; })) {
                try {
                    run->debugMode = PlayerDebugMode::forFolders(manager->folders())->states();
                } catch (const std::exception&) {
                    // Not known: the summary says off, as hosts would read it.
                }
            }
            return Outcome{};
        },
        this);
    connect(m_job, &BackgroundJob::finished, this,
            [this, file, scope, run, done = std::move(done)](const Outcome&) {
                const bool cancelled = m_cancelled || (run->check && run->check->cancelled);
                endWork();
                if (cancelled) {
                    run->workspace.reset();
                    done(Outcome::failed(Cause::Cancelled,
                                         "The installation was cancelled; nothing was installed."));
                    return;
                }
                if (!run->check) {
                    done(run->failure);
                    return;
                }
                const PackageCheck& found = *run->check;
                if (found.verdict == Verdict::Refuse) {
                    run->workspace.reset();
                    MessageBox::show(this, refusalRequest(found));
                    done(Outcome::failed(Cause::Declined, "The package was refused."));
                    return;
                }
                if (needsSummary(found) &&
                    !InstallSummary::ask(this, summaryRequest(found, scope, run->debugMode))) {
                    run->workspace.reset();
                    done(Outcome::failed(Cause::Declined, "Nothing was installed."));
                    return;
                }
                m_lastSkipped = found.skipped;
                runInstall(file, run, done);
            });
    m_job->start();
}

void MainWindow::runInstall(const fs::path& file, std::shared_ptr<CheckedPackage> run,
                            std::function<void(const Outcome&)> done) {
    startWork(Stage::Preparing, fileNameOf(file));
    if (m_guard) {
        QPointer<QObject> context = m_promptContext;
        m_guard->arm([this, context] {
            // From the job's thread: the script starts now, and from here on it cannot be stopped.
            QMetaObject::invokeMethod(
                context.data(),
                [this] {
                    m_stage = Stage::Running;
                    updateSheet();
                },
                Qt::QueuedConnection);
        });
    }
    auto installed = std::make_shared<std::vector<AdobeExtension>>();
    AdobeExtensionManager* manager = m_aem.get();
    QObject* context = m_promptContext;
    m_job = new BackgroundJob(
        [this, manager, context, run, installed] {
            ExtensionInfoPrompter dialogs(m_app);
            GuiThreadPrompter prompter(dialogs, context, [this](bool asking) { stepAsideForDialog(asking); });
            // The plan as checked, in the workspace it was checked in: nothing is unpacked again.
            Outcome outcome = manager->Install(*run->check, *run->workspace, prompter);
            run->workspace.reset();  // removed here, off the window's thread
            if (outcome.succeeded()) {
                // What the install put in place, for the message that names it.
                for (AdobeExtension& extension : manager->installedExtensions(VendorExtensions::Shown)) {
                    if (extension.Path && std::find(outcome.installed.begin(), outcome.installed.end(),
                                                    *extension.Path) != outcome.installed.end()) {
                        installed->push_back(std::move(extension));
                    }
                }
            }
            return outcome;
        },
        this);
    connect(m_job, &BackgroundJob::finished, this,
            [this, done = std::move(done), installed](const Outcome& result) {
                Outcome outcome = result;
                if (m_cancelled && !outcome.succeeded()) {
                    outcome = Outcome::failed(Cause::Cancelled,
                                              "The installation was cancelled; nothing was installed.");
                }
                endWork();
                if (outcome.status != Outcome::Status::Cancelled) {
                    m_refreshTimer.start();
                }
                m_lastInstalled = std::move(*installed);
                m_lastWarnings = outcome.warnings;
                done(outcome);
            });
    m_job->start();
}

bool MainWindow::cancelInstall() {
    if (m_stage != Stage::Unpacking && m_stage != Stage::Preparing) {
        return false;
    }
    if (m_guard && !m_guard->cancel()) {
        return false;  // the script runs: the password prompt and the script are never killed
    }
    m_cancelled = true;
    m_stage = Stage::Cancelling;
    if (m_watch) {
        m_watch->cancel();
    }
    updateSheet();
    return true;
}

void MainWindow::stepAsideForDialog(bool asking) {
    // The information and license dialogs take the sheet's place while they are up.
    if (asking) {
        m_stage = Stage::Asking;
        m_sheet->hide();
    } else {
        m_stage = Stage::Preparing;
        updateSheet();
        m_sheet->show();
    }
}

void MainWindow::updateSheet() {
    switch (m_stage) {
        case Stage::Unpacking: {
            const std::int64_t declared = m_watch ? static_cast<std::int64_t>(m_watch->declared()) : 0;
            if (declared > 0) {
                const int percent = static_cast<int>(std::min<std::int64_t>(
                    100, static_cast<std::int64_t>(m_watch->unpacked()) * 100 / declared));
                if (percent < 100) {
                    m_sheet->setStatus(tr("Unpacking %1, %2%").arg(m_subject).arg(percent), percent);
                } else {
                    m_sheet->setStatus(tr("Checking %1…").arg(m_subject));
                }
            } else {
                m_sheet->setStatus(tr("Unpacking %1…").arg(m_subject));
            }
            m_sheet->setCancellable(true);
            break;
        }
        case Stage::Preparing:
            m_sheet->setStatus(tr("Preparing to install %1…").arg(m_subject));
            m_sheet->setCancellable(true);
            break;
        case Stage::Running:
            m_sheet->setStatus(
                tr("Installing %1… If you are asked for an administrator's password, enter it to go on.")
                    .arg(m_subject));
            m_sheet->setCancellable(false);
            break;
        case Stage::Cancelling:
            m_sheet->setStatus(tr("Cancelling the installation of %1…").arg(m_subject));
            m_sheet->setCancellable(false);
            break;
        case Stage::Removing:
            m_sheet->setStatus(tr("Removing %1…").arg(m_subject));
            m_sheet->setCancellable(false);
            break;
        case Stage::Asking:
        case Stage::Idle:
            break;
    }
}

void MainWindow::tellInstallOutcome(const fs::path& file, const Outcome& outcome) {
    switch (outcome.status) {
        case Outcome::Status::Succeeded: {
            const OutcomeText text =
                installSucceededText(m_lastInstalled, m_adobeApps, m_lastWarnings, m_lastSkipped);
            MessageBox::show(this, {QMessageBox::Information, tr("Installed"), text.text, tr("OK"), false,
                                    text.informative});
            break;
        }
        case Outcome::Status::Declined:
        case Outcome::Status::Cancelled:
            // The user's own choice: nothing was installed, and there is nothing more to say.
            break;
        case Outcome::Status::Failed: {
            const OutcomeText text = installFailedText(fileNameOf(file), outcome);
            MessageBox::show(this, {QMessageBox::Warning, tr("Installation failed"), text.text, tr("OK"),
                                    false, text.informative});
            break;
        }
    }
}

bool MainWindow::isDownloading() const {
    return m_downloader->isDownloading();
}

void MainWindow::addDownloadCaCertificate(const QSslCertificate& certificate) {
    m_downloader->addCaCertificate(certificate);
}

void MainWindow::DownloadAndInstall(const QString& url) {
    // One download at a time; the bar goes on showing the one under way.
    if (m_downloader->isDownloading()) {
        QApplication::beep();
        return;
    }
    if (m_downloader->start(url, m_aem->folders().temporary)) {
        m_progress->show();
        const QString name = QUrl(url).fileName();
        m_downloadStatus->setText(tr("Downloading %1…").arg(name));
        m_downloadStatus->setProperty("fileName", name);
        m_downloadBar->setRange(0, 0);
        statusBar()->show();
    }
}

void MainWindow::Downloader_ReceivingProgressed(qint64 received, qint64 total) {
    if (!m_downloader->isDownloading()) {
        return;
    }
    const QString name = m_downloadStatus->property("fileName").toString();
    if (total <= 0) {
        // An unknown size keeps the busy bar and tells what came so far.
        m_downloadStatus->setText(
            tr("Downloading %1, %2 received").arg(name, QLocale().formattedDataSize(received)));
        return;
    }
    const int percent = static_cast<int>(std::min(received, total) * 100 / total);
    m_downloadStatus->setText(tr("Downloading %1, %2%").arg(name).arg(percent));
    m_downloadBar->setRange(0, 100);
    m_downloadBar->setValue(percent);
    // The bar counts in int: large files are counted in coarser steps.
    while (total > INT_MAX) {
        total >>= 10;
        received >>= 10;
    }
    m_progress->setMaximum(static_cast<int>(total));
    m_progress->setValue(static_cast<int>(std::min(received, total)));
}

void MainWindow::Downloader_FileReceived(const QString& /*url*/, int status, const fs::path& file,
                                         std::unique_ptr<TemporaryFolder> folder) {
    resetProgress();
    if (status != 200) {
        // An error page is not the package: told like any failed download, and removed with its folder.
        Downloader_Error(tr("the server answered with HTTP status %1").arg(status));
        return;
    }
    m_installs->add(file, std::move(folder));
}

void MainWindow::Downloader_Error(const QString& error) {
    resetProgress();
    MessageBox::show(this, {QMessageBox::Warning, tr("Download failed"),
                            tr("Failed to download the requested extension.\n\n"
                               "Please check your internet connection and try again later.\nError: ") +
                                error,
                            tr("OK"), false});
}

void MainWindow::cancelDownload() {
    // The user's own choice: the partial file goes with its folder, and nothing more is said.
    m_downloader->cancel();
    resetProgress();
}

void MainWindow::setAEM(std::unique_ptr<AdobeExtensionManager> manager) {
    m_aem = std::move(manager);
}

Scope MainWindow::installScope() const {
    const QAction* mine = menuItem(u"InstallForMeOnly");
    return mine != nullptr && mine->isChecked() ? Scope::User : Scope::System;
}

void MainWindow::setInstallScope(Scope scope) {
    if (QAction* item = menuItem(scope == Scope::User ? u"InstallForMeOnly" : u"InstallForAllUsers")) {
        item->setChecked(true);
    }
}

bool MainWindow::isDebugModeOn() const {
    try {
        const std::vector<DebugModeState> states = PlayerDebugMode::forFolders(m_aem->folders())->states();
        return std::all_of(states.begin(), states.end(), [](const DebugModeState& s) { return s.enabled; });
    } catch (const std::exception&) {
        return false;
    }
}

void MainWindow::refreshDebugModeItem() {
    if (QAction* item = menuItem(u"DebugModeItem")) {
        item->setChecked(isDebugModeOn());
    }
}

void MainWindow::setDebugMode(bool on) {
    const MessageBox::Request question{
        QMessageBox::Question,
        on ? tr("Turn on debug mode?") : tr("Turn off debug mode?"),
        on ? tr("Turn on debug mode?") : tr("Turn off debug mode?"),
        on ? tr("Turn On") : tr("Turn Off"),
        true,
        on ? tr("With debug mode on, host applications also load extensions that are not signed, such as "
                "panels under development, and a signed extension that was changed. It is set in your own "
                "preferences for every CEP version (4 to 12) and needs no password. Restart the host "
                "applications for it to take effect, and turn it off when you no longer need it.")
           : tr("Host applications then load only extensions whose signature checks out; unsigned "
                "extensions no longer appear in Window > Extensions. Restart the host applications for it "
                "to take effect."),
    };
    if (MessageBox::show(this, question) == MessageBox::Answer::Action) {
        try {
            PlayerDebugMode::forFolders(m_aem->folders())->setAll(on);
        } catch (const std::exception& error) {
            MessageBox::show(this,
                             {QMessageBox::Warning, tr("Debug mode"), tr("Debug mode could not be changed."),
                              tr("OK"), false, tr("Details: %1").arg(QString::fromStdString(error.what()))});
        }
    }
    refreshDebugModeItem();
}

void MainWindow::resetProgress() {
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
    m_progress->hide();
    statusBar()->hide();
    m_downloadStatus->clear();
}

bool MainWindow::Event_DragEnter(const QMimeData* item, Qt::DropAction /*action*/) {
    const bool acceptable = draggedPackage(item).has_value();
    setHighlighted(acceptable);
    return !acceptable;
}

void MainWindow::Event_DragExit() {
    setHighlighted(false);
}

void MainWindow::Event_DropObject(const QMimeData* item, Qt::DropAction /*action*/) {
    setHighlighted(false);
    const std::optional<QString> file = draggedPackage(item);
    if (!file) {
        return;
    }
    // Installed once the drop is over, so the drag's source is not kept waiting on the dialogs.
    QTimer::singleShot(0, this, [this, path = toPath(*file)] { InstallZXP(path); });
}

void MainWindow::setHighlighted(bool on) {
    QWidget* content = centralWidget();
    if (on) {
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, QColor(0x55, 0x55, 0x55, 0x55));
        content->setPalette(palette);
    }
    content->setAutoFillBackground(on);
    content->update();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (Event_DragEnter(event->mimeData(), event->proposedAction())) {
        event->ignore();
    } else {
        event->acceptProposedAction();
    }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (draggedPackage(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    Event_DragExit();
    event->accept();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (draggedPackage(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
    Event_DropObject(event->mimeData(), event->dropAction());
}

void MainWindow::Uninstall() {
    if (m_installs->isBusy()) {
        return;
    }
    const QList<QTreeWidgetItem*> selected = m_extensions->selectedItems();
    const AdobeExtension* record = selectedExtension();
    if (selected.isEmpty() || record == nullptr) {
        return;
    }
    // Every host loads it from this one folder, so it goes for each of them.
    QStringList hosts;
    for (const AdobeApp& host : compatibleHosts(*record, m_adobeApps)) {
        hosts.append(QString::fromStdString(host.Name));
    }
    if (hosts.isEmpty()) {
        for (const ManifestHost& declared : record->HostApps) {
            hosts.append(QString::fromStdString(declared.code));
        }
    }
    QString details = tr("Version: %1").arg(QString::fromStdString(record->Version));
    details += QLatin1Char('\n') +
               (hosts.isEmpty() ? tr("It is removed for every host application.")
                                : tr("Removed for every host: %1").arg(hosts.join(QStringLiteral(", "))));
    if (record->Path) {
        details += QLatin1Char('\n') + tr("Folder: %1").arg(toQString(*record->Path));
    }
    MessageBox::Request question{
        QMessageBox::Question,
        tr("Uninstall"),
        tr("Are you sure you want to remove %1 extension?\n\nIt will be permanently deleted")
            .arg(selected.first()->text(0)),
        tr("OK"),
        true,
        details,
        true,
    };
    if (MessageBox::show(this, question) != MessageBox::Answer::Action) {
        return;
    }
    const AdobeExtension* chosen = selectedExtension();
    if (chosen == nullptr) {
        return;
    }
    const std::optional<fs::path> folder = chosen->Path;
    const QString name = QString::fromStdString(chosen->Name);
    m_installs->runAlone([this, folder, name](std::function<void()> finished) {
        startWork(Stage::Removing, name);
        if (m_guard) {
            m_guard->arm({});
        }
        AdobeExtensionManager* manager = m_aem.get();
        m_job = new BackgroundJob(
            [manager, folder] {
                if (!folder) {
                    return Outcome::failed(Cause::NotFound, "The extension has no folder to remove.");
                }
                return manager->Remove(*folder);
            },
            this);
        connect(m_job, &BackgroundJob::finished, this,
                [this, finished = std::move(finished)](const Outcome& outcome) {
                    endWork();
                    tellRemovalOutcome(outcome);
                    relistSelection();
                    finished();
                });
        m_job->start();
    });
}

void MainWindow::tellRemovalOutcome(const Outcome& outcome) {
    switch (outcome.status) {
        case Outcome::Status::Succeeded:
            MessageBox::show(this, {QMessageBox::Information, QString(), tr("Extension removed successfully"),
                                    tr("OK"), false});
            break;
        case Outcome::Status::Declined:
        case Outcome::Status::Cancelled:
            break;
        case Outcome::Status::Failed:
            MessageBox::show(
                this, {QMessageBox::Warning, tr("Removal failed"), tr("The extension could not be removed."),
                       tr("OK"), false, tr("Details: %1").arg(QString::fromStdString(outcome.message))});
            break;
    }
}

QAction* MainWindow::menuItem(QStringView name) const {
    // The shared menu bar: this window's own on Linux, the global one on macOS.
    return m_app.MainMenuBar()->item(name);
}

QMenu* MainWindow::createPopupMenu() {
    // The toolbar is part of the window; there is nothing to hide or show.
    return nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Work under way ends first: an unpacking is stopped, a running script is let finish.
    if (m_job != nullptr) {
        cancelInstall();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_extensions && event->type() == QEvent::Resize) {
        // A narrow list keeps room for the names: scope and signature are in the details pane too.
        const bool roomy = m_extensions->width() >= 330;
        m_extensions->setColumnHidden(ScopeColumn, !roomy);
        m_extensions->setColumnHidden(SignatureColumn, !roomy);
    }
    if (watched == centralWidget() && event->type() == QEvent::Resize) {
        m_progress->setGeometry(0, 0, centralWidget()->width(), 8);
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace plugwell
