/*
 * Builds the main window's toolbar and works out where downloadable packages are fetched from. The
 * constructor adds the items in a fixed order, so item(index) counts 0 Install, 1 Uninstall, 2 the
 * space, 3 Extensions, 4 About. setDropDownMenu attaches the download menu to the Extensions
 * button and resets the button once the menu closes. downloadUrl maps a menu tag to a package
 * address under one origin, held in a single static shared by every toolbar and changed only
 * through setDownloadServer.
 */
#include "ui/MainToolbar.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace plugwell {

namespace {

QString& downloadServer() {
    // Empty until setDownloadServer is called, and empty again after it is called with empty text;
    // while empty, downloadUrl uses the built-in host.
    static QString origin;
    return origin;
}

// Toolbar pictures are SVG, so they stay crisp at any scale.
QIcon picture(const char* name) {
    // A name such as "tb_install" becomes the resource path ":/tb_install.svg".
    return QIcon(QStringLiteral(":/%1.svg").arg(QLatin1String(name)));
}

}  // namespace

MainToolbar::MainToolbar(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("WindowToolbar"));
    setWindowTitle(tr("Toolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(28, 28));

    m_installItem = addAction(picture("tb_install"), tr("Install"));
    m_installItem->setObjectName(QStringLiteral("ToolItem1"));
    m_uninstallItem = addAction(picture("tb_uninstall"), tr("Uninstall"));
    m_uninstallItem->setObjectName(QStringLiteral("ToolItem2"));
    m_uninstallItem->setEnabled(false);

    auto* space = new QWidget(this);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_spaceItem = addWidget(space);
    m_spaceItem->setObjectName(QStringLiteral("ToolItem3"));

    m_extensionsItem = addAction(picture("tb_download"), tr("Extensions"));
    m_extensionsItem->setObjectName(QStringLiteral("ExtensionsItem"));
    m_aboutItem = addAction(picture("tb_icon"), tr("About"));
    m_aboutItem->setObjectName(QStringLiteral("AboutItem"));

    // What each does, with its shortcut where it has one.
    m_installItem->setToolTip(
        tr("Install an extension from a .zxp package (%1)")
            .arg(QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText)));
    m_uninstallItem->setToolTip(tr("Uninstall the selected extension (%1)")
                                    .arg(QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText)));
    m_extensionsItem->setToolTip(tr("Download and install one of our extensions"));
    m_aboutItem->setToolTip(tr("About Plugwell"));
}

QAction* MainToolbar::item(int index) const {
    const QList<QAction*> items = actions();
    // Out-of-range indexes give null instead of failing: with five items, 5 or -1 both give null.
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QToolButton* MainToolbar::extensionsButton() const {
    // Null when no tool button stands behind the action.
    return qobject_cast<QToolButton*>(widgetForAction(m_extensionsItem));
}

void MainToolbar::setDropDownMenu(QMenu* menu) {
    m_extensionsItem->setMenu(menu);
    if (QToolButton* button = extensionsButton()) {
        button->setPopupMode(QToolButton::InstantPopup);
        // The pointer left the button while the menu was open, and no leave event came: once the
        // menu is gone the button is drawn as it now is, not left looking pressed.
        connect(menu, &QMenu::aboutToHide, button, [button] {
            // The zero timer defers the reset until the menu has finished hiding and the button
            // has handled its own release; Leave is sent only when the pointer is really outside,
            // so a still-hovered button keeps its hover look.
            QTimer::singleShot(0, button, [button] {
                button->setDown(false);
                if (!button->rect().contains(button->mapFromGlobal(QCursor::pos()))) {
                    button->setAttribute(Qt::WA_UnderMouse, false);
                    QEvent leave(QEvent::Leave);
                    QCoreApplication::sendEvent(button, &leave);
                }
                button->update();
            });
        });
    }
}

QUrl MainToolbar::downloadUrl(const QString& tag) {
    const auto url = [](const char* file) {
        const QString& origin = downloadServer();
        return QUrl((origin.isEmpty() ? QStringLiteral("https://" PLUGWELL_DOWNLOAD_HOST) : origin) +
                    QStringLiteral("/assets/downloads/") + QLatin1String(file));
    };
    // Tags compare without regard to case, so "smf" and "SMF" give the same file.
    if (tag.compare(QLatin1String("LMT"), Qt::CaseInsensitive) == 0) {
        return url("Lumatone.zxp");
    }
    if (tag.compare(QLatin1String("SMF"), Qt::CaseInsensitive) == 0) {
        return url("Seamfold.zxp");
    }
    // An unknown tag gives an empty QUrl, which callers can test with isEmpty.
    return {};
}

void MainToolbar::setDownloadServer(const QString& origin) {
    downloadServer() = origin;
}

}  // namespace plugwell
