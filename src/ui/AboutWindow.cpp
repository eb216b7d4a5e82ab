#include "ui/AboutWindow.h"

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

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
    setWindowTitle(tr("About Plugwell…"));
#if defined(Q_OS_MACOS)
    setWindowFlags(Qt::Sheet);
#else
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
#endif
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(278, 257);

    m_logo = new LogoCanvas(this);
    m_logo->setObjectName(QStringLiteral("Logo"));
    m_logo->setGeometry(107, 20, 64, 64);
    m_logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_logo->setFocusPolicy(Qt::NoFocus);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setGeometry(20, 96, 238, 141);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setText(tr("Plugwell\n\nVersion: %v\n© 2026 Plugwell. All rights reserved.\n\n"));
    fillInVersion();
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
    // No key closes the about box; a click does.
    event->ignore();
}

}  // namespace plugwell
