#include "ui/MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QSslCertificate>

#include <algorithm>
#include <climits>
#include <exception>

#include "app/App.h"
#include "app/DocumentTypes.h"
#include "app/PathText.h"
#include "platform/WellKnownFolders.h"
#include "ui/ExtensionInfo.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainToolbar.h"
#include "ui/MessageBox.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

constexpr QSize kContentSize(520, 300);
constexpr int kDownloadTimeoutMilliseconds = 60'000;

bool captionIs(const QAction* item, const char* caption) {
    return item->text().compare(QLatin1String(caption), Qt::CaseInsensitive) == 0;
}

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

// The last "/" field of the URL's path, decoded, when it is a plain file name; empty otherwise.
QString downloadFileName(const QUrl& url) {
    QString name = url.fileName(QUrl::FullyDecoded);
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(0))) {
        return {};
    }
    return name;
}

// Keeps the outcome the removal reports, to be told once the window takes input again.
class RecordedRemoval : public RemovalReporter {
public:
    void report(const Outcome& outcome) override { this->outcome = outcome; }
    std::optional<Outcome> outcome;
};

}  // namespace

// Everything about the one download under way.
struct MainWindow::Download {
    Download() = default;
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download() {
        if (reply != nullptr) {
            // Nothing may hear of a download that is dropped, finished or not.
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            reply->abort();
            reply->deleteLater();
        }
    }

    QString url;
    std::unique_ptr<TemporaryFolder> folder;  // no other user can swap the file in it before it is installed
    fs::path file;
    QFile output;  // closed before the folder goes
    QPointer<QNetworkReply> reply;
    qint64 received = 0;
    QString writeError;
};

// While a package installs or an extension is removed the window keeps drawing but takes no
// input; the privileged runner's wait callback runs only non-input events meanwhile.
class MainWindow::InputBlock {
public:
    explicit InputBlock(MainWindow& window)
        : m_window(window),
          m_focus(QApplication::focusWidget()),
          m_contentEnabled(window.centralWidget()->isEnabled()),
          m_toolbarEnabled(window.m_toolbar->isEnabled()) {
        m_window.centralWidget()->setEnabled(false);
        m_window.m_toolbar->setEnabled(false);
    }
    ~InputBlock() {
        m_window.centralWidget()->setEnabled(m_contentEnabled);
        m_window.m_toolbar->setEnabled(m_toolbarEnabled);
        if (m_focus != nullptr && m_focus->isEnabled()) {
            m_focus->setFocus();
        }
    }
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

private:
    MainWindow& m_window;
    QPointer<QWidget> m_focus;
    bool m_contentEnabled;
    bool m_toolbarEnabled;
};

MainWindow::MainWindow(const WellKnownFolders& folders, PrivilegedRunner* runner, QMenuBar* menuBar)
    : m_aem(std::make_unique<AdobeExtensionManager>(folders, runner)) {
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

    connect(m_products, &QTreeWidget::itemSelectionChanged, this, &MainWindow::Products_Change);
    connect(m_extensions, &QTreeWidget::itemSelectionChanged, this, &MainWindow::Extensions_Change);
    connect(m_products, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showContextMenu(m_products, position); });
    connect(m_extensions, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showContextMenu(m_extensions, position); });
    connect(m_toolbar, &QToolBar::actionTriggered, this, &MainWindow::WindowToolbar_Action);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MainWindow::RefreshTimer_Action);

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
    App::instance()->DoInstall();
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
    // Items are told apart by caption; the drop-down button and the space do nothing here.
    if (captionIs(item, "Install")) {
        App::instance()->DoInstall();
    } else if (captionIs(item, "Uninstall")) {
        Uninstall();
    } else if (captionIs(item, "About")) {
        App::instance()->_AboutMenuItem_Action();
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
    installInTurn(file, nullptr);
}

void MainWindow::installInTurn(fs::path file, std::unique_ptr<TemporaryFolder> folder) {
    m_pendingInstalls.push_back({std::move(file), std::move(folder)});
    installPendingPackages();
}

void MainWindow::installPendingPackages() {
    // A package opened, dropped or downloaded while another installs (its dialogs and its script
    // let events through) waits for it, instead of installing in the middle of it.
    if (m_busy) {
        return;
    }
    const QScopedValueRollback<bool> busy(m_busy, true);
    while (!m_pendingInstalls.empty()) {
        PendingInstall next = std::move(m_pendingInstalls.front());
        m_pendingInstalls.pop_front();
        const Outcome outcome = installPackage(next.file);
        next.folder.reset();
        tellInstallOutcome(outcome);
    }
}

Outcome MainWindow::installPackage(const fs::path& file) {
    const InputBlock block(*this);
    m_progress->show();
    Outcome outcome;
    try {
        ExtensionInfoPrompter prompter;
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

QSslConfiguration& MainWindow::downloadSsl() {
    if (!m_downloadSsl) {
        m_downloadSsl = QSslConfiguration::defaultConfiguration();
        // The server's certificate is always checked (the download is installed as root).
        m_downloadSsl->setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    return *m_downloadSsl;
}

void MainWindow::addDownloadCaCertificate(const QSslCertificate& certificate) {
    downloadSsl().addCaCertificate(certificate);
}

void MainWindow::setAEM(std::unique_ptr<AdobeExtensionManager> manager) {
    m_aem = std::move(manager);
}

void MainWindow::DownloadAndInstall(const QString& url) {
    // One download at a time; the bar goes on showing the one under way.
    if (m_download != nullptr) {
        QApplication::beep();
        return;
    }
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        address.host().isEmpty()) {
        Downloader_Error(tr("%1 is not an HTTPS address.").arg(url));
        return;
    }
    const QString name = downloadFileName(address);
    if (name.isEmpty()) {
        Downloader_Error(tr("%1 names no file to download.").arg(url));
        return;
    }

    auto download = std::make_unique<Download>();
    download->url = url;
    try {
        download->folder =
            std::make_unique<TemporaryFolder>(m_aem->folders().temporary, "plugwell-download-");
    } catch (const std::exception& error) {
        Downloader_Error(QString::fromStdString(error.what()));
        return;
    }
    download->file = download->folder->path() / toPath(name);
    download->output.setFileName(toQString(download->file));
    if (!download->output.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        Downloader_Error(download->output.errorString());
        return;
    }

    QNetworkRequest request(address);
    request.setTransferTimeout(kDownloadTimeoutMilliseconds);
    request.setSslConfiguration(downloadSsl());
    QNetworkReply* reply = m_downloader.get(request);
    download->reply = reply;
    m_download = std::move(download);
    connect(reply, &QNetworkReply::readyRead, this, &MainWindow::writeReceived);
    connect(reply, &QNetworkReply::finished, this, &MainWindow::downloadFinished);
    m_progress->show();
}

void MainWindow::writeReceived() {
    Download* download = m_download.get();
    if (download == nullptr || download->reply == nullptr || !download->writeError.isEmpty()) {
        return;
    }
    const QByteArray data = download->reply->readAll();
    if (data.isEmpty()) {
        return;
    }
    if (download->output.write(data) != data.size()) {
        download->writeError = download->output.errorString();
        download->reply->abort();
        return;
    }
    download->received += data.size();
    // Told on every piece received: the reply's own progress signal is throttled and may lag
    // behind until more data comes.
    const QVariant total = download->reply->header(QNetworkRequest::ContentLengthHeader);
    Downloader_ReceivingProgressed(download->received, total.isValid() ? total.toLongLong() : -1);
}

void MainWindow::downloadFinished() {
    writeReceived();
    // From here on the download is over, and another may start.
    std::unique_ptr<Download> download = std::move(m_download);
    if (download == nullptr || download->reply == nullptr) {
        return;
    }
    QNetworkReply& reply = *download->reply;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (download->writeError.isEmpty() && !download->output.flush()) {
        download->writeError = download->output.errorString();
    }
    download->output.close();

    if (!download->writeError.isEmpty()) {
        Downloader_Error(download->writeError);
    } else if (status.isValid() && status.toInt() != 200) {
        Downloader_FileReceived(download->url, status.toInt(), download->file, std::move(download->folder));
    } else if (reply.error() != QNetworkReply::NoError) {
        Downloader_Error(reply.errorString());
    } else {
        Downloader_FileReceived(download->url, 200, download->file, std::move(download->folder));
    }
}

void MainWindow::Downloader_ReceivingProgressed(qint64 received, qint64 total) {
    if (m_download == nullptr || total <= 0) {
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
    installInTurn(file, std::move(folder));
}

void MainWindow::Downloader_Error(const QString& error) {
    resetProgress();
    MessageBox::show(this, {QMessageBox::Warning, tr("Download failed"),
                            tr("Failed to download the requested extension.\n\n"
                               "Please check your internet connection and try again later.\nError:") +
                                error,
                            tr("OK"), false});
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
    if (m_busy) {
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
    {
        const QScopedValueRollback<bool> busy(m_busy, true);
        RecordedRemoval removal;
        {
            const InputBlock block(*this);
            m_aem->Uninstall(folder, removal);
        }
        if (removal.outcome) {
            tellRemovalOutcome(*removal.outcome);
        }
        if (const AdobeApp* host = selectedHost()) {
            const std::string code = host->Signature;
            ListExtensions(code);
        }
    }
    installPendingPackages();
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
    return App::instance()->MainMenuBar()->item(name);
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
