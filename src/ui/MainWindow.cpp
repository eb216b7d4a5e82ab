#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMoveEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

#include "platform/WellKnownFolders.h"
#include "ui/ApplicationServices.h"
#include "ui/BackgroundWork.h"
#include "ui/DocumentTypes.h"
#include "ui/ExtensionDetailsPane.h"
#include "ui/InstallSummary.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainToolbar.h"
#include "ui/PathText.h"

namespace plugwell {

namespace {

// Room for the lists and the details pane side by side; the window can still be made as small as
// 430 by 150.
constexpr QSize kContentSize(880, 440);
// Below these content widths the host list narrows, then the details go below the extensions, so
// that neither the list nor the details are squeezed.
constexpr int kNarrowContent = 700;
constexpr int kStackedContent = 640;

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

}  // namespace

MainWindow::MainWindow(ApplicationServices& app, const WellKnownFolders& folders, PrivilegedRunner* runner,
                       QMenuBar* menuBar)
    : m_app(app),
      m_guard(runner != nullptr ? std::make_unique<GuardedRunner>(*runner) : nullptr),
      m_engine(std::make_shared<Engine>(folders, m_guard.get())) {
    setWindowTitle(tr("Plugwell"));
    setUnifiedTitleAndToolBarOnMac(true);
    if (menuBar != nullptr) {
        setMenuBar(menuBar);
    }
    QWidget* content = buildContent();

    const EngineAccess engine = [this]() -> std::shared_ptr<const Engine> { return m_engine; };
    m_list = std::make_unique<ExtensionListPresenter>(
        ExtensionListPresenter::Views{m_products, m_extensions, m_search, m_details, m_progress}, engine);
    m_installs = std::make_unique<InstallController>(
        *this, app, engine, m_guard.get(), m_progress, *m_list, [this] { return installScope(); },
        [this](Scope scope) { setInstallScope(scope); });
    m_downloads = std::make_unique<DownloadController>(*this, *statusBar(), m_progress, *m_installs, engine);
    m_removal = std::make_unique<RemovalController>(*this, *m_list, *m_installs, engine);
    m_list->setOperationRunner(
        [this](const QString& status, BackgroundJob::Work work, std::function<void(const Outcome&)> done) {
            m_installs->runOperation(status, std::move(work), std::move(done));
        });
    if (QAction* item = menuItem(u"DebugModeItem")) {
        m_debugMode = std::make_unique<DebugModeSwitch>(*this, *item, engine, m_contentColumn);
        connect(m_list.get(), &ExtensionListPresenter::listingDone, m_debugMode.get(),
                &DebugModeSwitch::refresh);
    }
    if (QAction* vendor = menuItem(u"ShowVendorExtensionsItem")) {
        m_list->followVendorItem(*vendor);
    }

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(500);

    connect(m_products, &QTreeWidget::itemSelectionChanged, this, &MainWindow::productSelectionChanged);
    connect(m_extensions, &QTreeWidget::itemSelectionChanged, this, &MainWindow::extensionSelectionChanged);
    connect(m_extensions, &ListBox::deletePressed, this, &MainWindow::uninstallSelected);
    connect(m_products, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showContextMenu(m_products, position); });
    connect(m_extensions, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showContextMenu(m_extensions, position); });
    connect(m_toolbar, &QToolBar::actionTriggered, this, &MainWindow::toolbarTriggered);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MainWindow::refresh);
    connect(m_installs.get(), &InstallController::extensionsChanged, this,
            [this] { m_refreshTimer.start(); });

    setUpDownloadMenu();
    wireMenuItems();
    // Where installs go is remembered, whether chosen in File > Install For or in the summary.
    setInstallScope(rememberedScope());
    for (const auto& entry :
         {std::pair{u"InstallForMeOnly", Scope::User}, std::pair{u"InstallForAllUsers", Scope::System}}) {
        const Scope scope = entry.second;
        if (QAction* item = menuItem(entry.first)) {
            connect(item, &QAction::toggled, this, [scope](bool on) {
                if (on) {
                    rememberScope(scope);
                }
            });
        }
    }

    // The designed size is that of the content; the menu bar and the toolbar come on top. A small
    // screen (or a large scale factor) gets a window that fits in it, title bar included.
    resize(kContentSize);
    this->layout()->activate();
    QSize designed = kContentSize + (size() - content->size());
    if (const QScreen* screen = this->screen()) {
        designed = designed.boundedTo(screen->availableGeometry().size() - QSize(16, 40));
    }
    resize(designed.expandedTo(minimumSizeHint()));

    setAcceptDrops(true);
    m_list->listHosts();
    // Every installed extension from the start, by name.
    m_products->setCurrentItem(m_products->rowWithTag(ListBox::kPinnedTag));
}

// Declared here, where the controllers' types are complete.
MainWindow::~MainWindow() = default;

QWidget* MainWindow::buildContent() {
    auto* content = new QWidget(this);
    content->setMinimumSize(430, 150);
    content->setMaximumSize(32000, 32000);
    // The lists and the details side by side; below them, while debug mode is on, its notice.
    m_contentColumn = new QVBoxLayout(content);
    m_contentColumn->setContentsMargins(20, 18, 20, 20);
    m_contentColumn->setSpacing(10);
    auto* layout = new QHBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_contentColumn->addLayout(layout, 1);

    m_products = new ListBox({tr("Products")}, content);
    m_products->setObjectName(QStringLiteral("Products"));
    m_products->setAccessibleName(tr("Products"));
    m_products->setAccessibleDescription(
        tr("The installed host applications; choose one to see its extensions."));
    m_products->setFixedWidth(198);
    layout->addWidget(m_products);

    // The extensions with their search field, and the details pane, share the rest; the user can
    // move the line between them, and neither is squeezed below a usable size: a narrow window puts
    // the details below the extensions instead.
    auto* splitter = new QSplitter(Qt::Horizontal, content);
    m_splitter = splitter;
    splitter->setObjectName(QStringLiteral("DetailsSplitter"));
    splitter->setChildrenCollapsible(false);
    auto* middle = new QWidget(splitter);
    middle->setMinimumSize(160, 64);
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
    m_extensions->sortByColumn(NameColumn, Qt::AscendingOrder);
    middleColumn->addWidget(m_extensions, 1);
    m_details = new ExtensionDetailsPane(splitter);
    m_details->setMinimumSize(200, 40);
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
    return content;
}

void MainWindow::wireMenuItems() {
    // The toolbar's commands, reachable from the menu bar with their shortcuts too.
    if (QAction* uninstall = menuItem(u"UninstallItem")) {
        connect(uninstall, &QAction::triggered, this, &MainWindow::uninstallSelected);
        uninstall->setEnabled(m_toolbar->uninstallItem()->isEnabled());
        connect(m_toolbar->uninstallItem(), &QAction::changed, uninstall,
                [this, uninstall] { uninstall->setEnabled(m_toolbar->uninstallItem()->isEnabled()); });
    }
    for (const auto& [name, tag] :
         {std::pair{u"DownloadLumatoneItem", "LMT"}, std::pair{u"DownloadSeamfoldItem", "SMF"}}) {
        if (QAction* item = menuItem(name)) {
            connect(item, &QAction::triggered, this, [this, tag = QString::fromLatin1(tag)] {
                downloadAndInstall(MainToolbar::downloadUrl(tag).toString());
            });
        }
    }
    if (QAction* find = menuItem(u"FindItem")) {
        connect(find, &QAction::triggered, this, [this] {
            m_search->setFocus(Qt::ShortcutFocusReason);
            m_search->selectAll();
        });
    }
}

void MainWindow::productSelectionChanged() {
    m_toolbar->uninstallItem()->setEnabled(false);
    if (m_list->showSelectedProduct()) {
        m_toolbar->installItem()->setEnabled(true);
    }
}

void MainWindow::extensionSelectionChanged() {
    m_list->showSelectedDetails();
    if (!m_extensions->selectedTag()) {
        m_toolbar->uninstallItem()->setEnabled(false);
        return;
    }
    m_toolbar->installItem()->setEnabled(true);
    m_toolbar->uninstallItem()->setEnabled(true);
}

bool MainWindow::buildProductsMenu(QMenu& base) {
    if (!m_products->selectedTag()) {
        return false;
    }
    base.addAction(tr("&Install…"));
    return true;
}

bool MainWindow::productsMenuChosen(QAction* /*item*/) {
    if (!m_products->selectedTag()) {
        return false;
    }
    m_app.chooseAndInstall();
    return true;
}

bool MainWindow::buildExtensionsMenu(QMenu& base) {
    if (!m_extensions->selectedTag()) {
        return false;
    }
    base.addAction(tr("&Uninstall"));
    return true;
}

bool MainWindow::extensionsMenuChosen(QAction* /*item*/) {
    if (!m_extensions->selectedTag()) {
        return false;
    }
    uninstallSelected();
    return true;
}

void MainWindow::showContextMenu(ListBox* list, const QPoint& position) {
    // Built anew on every request, and only while a row is selected.
    QMenu menu(this);
    const bool show = list == m_products ? buildProductsMenu(menu) : buildExtensionsMenu(menu);
    if (!show) {
        return;
    }
    QAction* chosen = menu.exec(list->viewport()->mapToGlobal(position));
    if (chosen == nullptr) {
        return;
    }
    if (list == m_products) {
        productsMenuChosen(chosen);
    } else {
        extensionsMenuChosen(chosen);
    }
}

void MainWindow::setUpDownloadMenu() {
    auto* menu = new QMenu(this);
    menu->addAction(tr("Install &Lumatone…"))->setData(QStringLiteral("LMT"));
    menu->addAction(tr("Install &Seamfold…"))->setData(QStringLiteral("SMF"));
    connect(menu, &QMenu::triggered, this, &MainWindow::downloadMenuChosen);
    m_toolbar->setDropDownMenu(menu);
}

void MainWindow::toolbarTriggered(QAction* item) {
    // Items are told apart by the action itself, so a translated caption changes nothing; the
    // drop-down button and the space do nothing here.
    if (item == m_toolbar->installItem()) {
        m_app.chooseAndInstall();
    } else if (item == m_toolbar->uninstallItem()) {
        uninstallSelected();
    } else if (item == m_toolbar->aboutItem()) {
        m_app.showAbout();
    }
}

void MainWindow::downloadMenuChosen(QAction* item) {
    const QUrl url = MainToolbar::downloadUrl(item->data().toString());
    if (!url.isEmpty()) {
        downloadAndInstall(url.toString());
    }
}

void MainWindow::refresh() {
    m_list->relistSelection();
}

void MainWindow::setEngine(std::shared_ptr<Engine> engine) {
    m_engine = std::move(engine);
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
    const bool acceptable = draggedPackage(event->mimeData()).has_value();
    setHighlighted(acceptable);
    if (acceptable) {
        event->acceptProposedAction();
    } else {
        event->ignore();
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
    setHighlighted(false);
    event->accept();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (draggedPackage(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
    setHighlighted(false);
    const std::optional<QString> file = draggedPackage(event->mimeData());
    if (!file) {
        return;
    }
    // Installed once the drop is over, so the drag's source is not kept waiting on the dialogs.
    QTimer::singleShot(0, this, [this, path = toPath(*file)] { installPackage(path); });
}

QAction* MainWindow::menuItem(QStringView name) const {
    // The shared menu bar: this window's own on Linux, the global one on macOS.
    return m_app.mainMenuBar()->item(name);
}

QMenu* MainWindow::createPopupMenu() {
    // The toolbar is part of the window; there is nothing to hide or show.
    return nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Work under way ends first: an unpacking is stopped, a running script is let finish.
    if (m_installs->hasJob()) {
        m_installs->cancel();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The sheets over the window (the progress sheet, the summary, a message) go where it goes,
    // as sheets do; the window manager moves only the window itself.
    const QPoint by = event->pos() - event->oldPos();
    for (QDialog* sheet : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (sheet->isVisible() && sheet->isWindow()) {
            sheet->move(sheet->pos() + by);
        }
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_extensions && event->type() == QEvent::Resize) {
        // A narrow list keeps room for the names: scope and signature are in the details pane too.
        const bool roomy = m_extensions->width() >= 330;
        m_extensions->setColumnHidden(ScopeColumn, !roomy);
        m_extensions->setColumnHidden(SignatureColumn, !roomy);
    }
    if (watched == centralWidget() && event->type() == QEvent::Resize) {
        const int width = centralWidget()->width();
        m_progress->setGeometry(0, 0, width, 8);
        m_products->setFixedWidth(width < kNarrowContent ? 140 : 198);
        // A small window spends less on its margins, so the lists keep their room.
        const bool compact = width < kNarrowContent || centralWidget()->height() < 260;
        m_contentColumn->setContentsMargins(compact ? QMargins(8, 6, 8, 8) : QMargins(20, 18, 20, 20));
        const Qt::Orientation orientation = width < kStackedContent ? Qt::Vertical : Qt::Horizontal;
        if (m_splitter->orientation() != orientation) {
            m_splitter->setOrientation(orientation);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace plugwell
