#include "ui/MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>

#include "platform/TemporaryFolder.h"
#include "platform/WellKnownFolders.h"
#include "ui/ApplicationServices.h"
#include "ui/DocumentTypes.h"
#include "ui/ExtensionInfo.h"
#include "ui/InstallQueue.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainToolbar.h"
#include "ui/MessageBox.h"
#include "ui/PackageDownloader.h"
#include "ui/PathText.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

constexpr QSize kContentSize(520, 300);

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

// Keeps the outcome the removal reports, to be told once the window takes input again.
class RecordedRemoval : public RemovalReporter {
public:
    void report(const Outcome& outcome) override { this->outcome = outcome; }
    std::optional<Outcome> outcome;
};

}  // namespace

MainWindow::MainWindow(ApplicationServices& app, const WellKnownFolders& folders, PrivilegedRunner* runner,
                       QMenuBar* menuBar)
    : m_app(app),
      m_aem(std::make_unique<AdobeExtensionManager>(folders, runner)),
      m_downloader(std::make_unique<PackageDownloader>()) {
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
    m_products->setFixedWidth(198);
    layout->addWidget(m_products);

    m_extensions = new ListBox({tr("Name"), tr("Version")}, content);
    m_extensions->setObjectName(QStringLiteral("Extensions"));
    m_extensions->header()->resizeSection(1, 80);
    layout->addWidget(m_extensions, 1);
    setCentralWidget(content);
    setTabOrder(m_products, m_extensions);

    m_toolbar = new MainToolbar(this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);

    // Laid over the content's top edge rather than in its layout, so showing it moves nothing.
    m_progress = new QProgressBar(content);
    m_progress->setObjectName(QStringLiteral("OperationInProgress"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
    m_progress->setFocusPolicy(Qt::NoFocus);
    m_progress->hide();
    content->installEventFilter(this);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(500);

    m_installs = std::make_unique<InstallQueue>(
        QList<QWidget*>{content, m_toolbar}, [this](const fs::path& file) { return installPackage(file); },
        [this](const Outcome& outcome) { tellInstallOutcome(outcome); });

    connect(m_products, &QTreeWidget::itemSelectionChanged, this, &MainWindow::Products_Change);
    connect(m_extensions, &QTreeWidget::itemSelectionChanged, this, &MainWindow::Extensions_Change);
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

    // The designed size is that of the content; the menu bar and the toolbar come on top.
    resize(kContentSize);
    this->layout()->activate();
    resize(kContentSize + (size() - content->size()));

    Event_Open();
}

MainWindow::~MainWindow() = default;

void MainWindow::Event_Open() {
    setAcceptDrops(true);
    ListApps();
}

void MainWindow::ListApps() {
    m_progress->show();
    m_adobeApps = m_aem->GetApplications("");
    m_products->clear();
    for (std::size_t i = 0; i < m_adobeApps.size(); ++i) {
        m_products->addRow({QString::fromStdString(m_adobeApps[i].Name)}, static_cast<int>(i));
    }
    m_progress->hide();
    repaint();
}

void MainWindow::ListExtensions(const std::string& code) {
    m_progress->show();
    // Lets the bar be drawn before the scan; user input waits, so nothing re-enters the listing.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_installedExtensions = m_aem->GetExtensions();
    m_extensions->clear();
    for (std::size_t i = 0; i < m_installedExtensions.size(); ++i) {
        const AdobeExtension& extension = m_installedExtensions[i];
        if (!extension.HasApp(code)) {
            continue;
        }
        m_extensions->addRow(
            {QString::fromStdString(extension.Name), QString::fromStdString(extension.Version)},
            static_cast<int>(i));
    }
    m_progress->hide();
}

const AdobeApp* MainWindow::selectedHost() const {
    const std::optional<int> tag = m_products->selectedTag();
    if (!tag || *tag < 0 || static_cast<std::size_t>(*tag) >= m_adobeApps.size()) {
        return nullptr;
    }
    return &m_adobeApps[static_cast<std::size_t>(*tag)];
}

void MainWindow::Products_Change() {
    ProductChanged();
}

void MainWindow::ProductChanged() {
    m_toolbar->ToolItem2()->setEnabled(false);
    if (const AdobeApp* host = selectedHost()) {
        // A copy: the listing lets events run, and nothing may pull the record from under it.
        const std::string code = host->Signature;
        ListExtensions(code);
        m_toolbar->ToolItem1()->setEnabled(true);
    } else {
        m_extensions->clear();
    }
}

void MainWindow::Extensions_Change() {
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
    if (const AdobeApp* host = selectedHost()) {
        const std::string code = host->Signature;
        ListExtensions(code);
    }
}

void MainWindow::InstallZXP(const fs::path& file) {
    m_installs->add(file);
}

Outcome MainWindow::installPackage(const fs::path& file) {
    m_progress->show();
    Outcome outcome;
    try {
        ExtensionInfoPrompter prompter(m_app);
        outcome = m_aem->Install(file, "", prompter);
        m_refreshTimer.start();
    } catch (const std::exception& error) {
        // The engine reports its failures as outcomes; anything it still throws is told alike.
        outcome.status = Outcome::Status::Failed;
        outcome.message = error.what();
    }
    m_progress->hide();
    return outcome;
}

void MainWindow::tellInstallOutcome(const Outcome& outcome) {
    switch (outcome.status) {
        case Outcome::Status::Succeeded:
            MessageBox::show(this, {QMessageBox::Information, QString(),
                                    tr("Extension installed successfully"), tr("OK"), false});
            break;
        case Outcome::Status::Declined:
        case Outcome::Status::Cancelled:
            // The user's own choice: nothing was installed, and there is nothing more to say.
            break;
        case Outcome::Status::Failed:
            MessageBox::show(this, {QMessageBox::Warning, tr("Installation failed"),
                                    QString::fromStdString(outcome.message), tr("OK"), false});
            break;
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
    }
}

void MainWindow::Downloader_ReceivingProgressed(qint64 received, qint64 total) {
    if (!m_downloader->isDownloading() || total <= 0) {
        return;  // an unknown size keeps the busy bar
    }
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
        Downloader_Error(tr("HTTP status %1").arg(status));
        return;
    }
    m_installs->add(file, std::move(folder));
}

void MainWindow::Downloader_Error(const QString& error) {
    resetProgress();
    MessageBox::show(this, {QMessageBox::Warning, tr("Download failed"),
                            tr("Failed to download the requested extension.\n\n"
                               "Please check your internet connection and try again later.\nError:") +
                                error,
                            tr("OK"), false});
}

void MainWindow::setAEM(std::unique_ptr<AdobeExtensionManager> manager) {
    m_aem = std::move(manager);
}

void MainWindow::resetProgress() {
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
    m_progress->hide();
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
    if (selected.isEmpty()) {
        return;
    }
    const MessageBox::Request question{
        QMessageBox::Question,
        QString(),
        tr("Are you sure you want to remove %1 extension?\n\nIt will be permanently deleted")
            .arg(selected.first()->text(0)),
        tr("OK"),
        true,
    };
    if (MessageBox::show(this, question) != MessageBox::Answer::Action) {
        return;
    }
    const std::optional<int> tag = m_extensions->selectedTag();
    if (!tag || *tag < 0 || static_cast<std::size_t>(*tag) >= m_installedExtensions.size()) {
        return;
    }
    const std::optional<fs::path> folder = m_installedExtensions[static_cast<std::size_t>(*tag)].Path;
    m_installs->runAlone([this, &folder] {
        RecordedRemoval removal;
        {
            const InstallQueue::InputBlock block(*m_installs);
            m_aem->Uninstall(folder, removal);
        }
        if (removal.outcome) {
            tellRemovalOutcome(*removal.outcome);
        }
        if (const AdobeApp* host = selectedHost()) {
            const std::string code = host->Signature;
            ListExtensions(code);
        }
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
            MessageBox::show(this, {QMessageBox::Warning, tr("Removal failed"),
                                    QString::fromStdString(outcome.message), tr("OK"), false});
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

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize) {
        m_progress->setGeometry(0, 0, centralWidget()->width(), 8);
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace plugwell
