#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>

#include "app/App.h"
#include "platform/WellKnownFolders.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainToolbar.h"

namespace plugwell {

namespace {

constexpr QSize kContentSize(520, 300);

bool captionIs(const QAction* item, const char* caption) {
    return item->text().compare(QLatin1String(caption), Qt::CaseInsensitive) == 0;
}

}  // namespace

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

void MainWindow::InstallZXP(const std::filesystem::path& /*file*/) {
    // added with the install flow
}

void MainWindow::DownloadAndInstall(const QString& /*url*/) {
    // added with the download flow
}

void MainWindow::Uninstall() {
    // added with the uninstall flow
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
