#include "ui/AboutWindow.h"

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace plugwell {

namespace {

// The canvas the about box paints the icon on.
class LogoCanvas : public QWidget {
public:
    LogoCanvas(AboutWindow* window) : QWidget(window), m_window(window) {}

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        m_window->paintLogo(painter);
    }

private:
    AboutWindow* m_window;
};

// Loaded on first use and kept.
const QImage& applicationIcon() {
    static const QImage icon(QStringLiteral(":/icon.png"));
    return icon;
}

}  // namespace

AboutWindow::AboutWindow(QString versionText, QWidget* parent)
    : QDialog(parent), m_versionText(std::move(versionText)) {
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(tr("About Plugwell"));
    setAccessibleName(tr("About Plugwell"));
#if defined(Q_OS_MACOS)
    setWindowFlags(Qt::Sheet);
#else
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
#endif
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);

    m_logo = new LogoCanvas(this);
    m_logo->setObjectName(QStringLiteral("Logo"));
    m_logo->setFixedSize(64, 64);
    m_logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_logo->setFocusPolicy(Qt::NoFocus);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setText(
        tr("Plugwell\n\nVersion: %v\n\nInstalls extensions for Adobe applications from .zxp "
           "packages, checks them before they go in, and tells why a panel does or does not "
           "load.\n\n© 2026 Plugwell. Licensed under the Apache License 2.0."));
    fillInVersion();
    m_label->setAccessibleName(tr("About Plugwell"));
    m_label->setAccessibleDescription(m_label->text());

    // As tall as what it says: no empty space below.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(m_logo, 0, Qt::AlignHCenter);
    column->addWidget(m_label);
    m_label->setFixedWidth(238);
    column->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutWindow::paintLogo(QPainter& painter) {
    const QImage& icon = applicationIcon();
    if (icon.isNull()) {
        return;
    }
    // Scaled down once with a proper filter at the screen's pixel density, then drawn 1:1.
    const qreal ratio = m_logo->devicePixelRatioF();
    QImage scaled = icon.scaled(m_logo->size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(0, 0), scaled);
}

void AboutWindow::fillInVersion() {
    QString text = m_label->text();
    const qsizetype at = text.indexOf(QLatin1String("%v"));
    if (at >= 0) {
        text.replace(at, 2, m_versionText);
    }
    m_label->setText(text);
}

void AboutWindow::mousePressEvent(QMouseEvent* event) {
    // Accepting the press is what delivers the release here.
    event->accept();
}

void AboutWindow::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    close();
}

void AboutWindow::keyPressEvent(QKeyEvent* event) {
    // There is nothing to choose: Escape, Return and Enter close it, as a click does.
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            close();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

}  // namespace plugwell
