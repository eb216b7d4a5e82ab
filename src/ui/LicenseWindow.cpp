#include "ui/LicenseWindow.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>

#include "ui/Sheet.h"

namespace plugwell {

namespace {

constexpr QSize kDesignedSize(460, 260);

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* control = new QPushButton(caption, parent);
    control->setObjectName(QString::fromLatin1(name));
    // Neither becomes the default when focused: Return answers nothing here.
    control->setAutoDefault(false);
    control->setDefault(false);
    return control;
}

}  // namespace

LicenseWindow::LicenseWindow(QWidget* parent) : QDialog(parent), m_anchors(kDesignedSize) {
    setObjectName(QStringLiteral("LicenseWindow"));
    setWindowTitle(tr("License Agreement"));
    makeSheet(*this);
    resize(kDesignedSize);

    m_licenseText = new QPlainTextEdit(this);
    m_licenseText->setAccessibleName(tr("License agreement"));
    m_licenseText->setObjectName(QStringLiteral("LicenseText"));
    m_licenseText->setReadOnly(true);
    m_licenseText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_licenseText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_anchors.add(m_licenseText, {20, 20, 420, 188},
                  Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    m_questionLabel = new QLabel(tr("Do you approve the license terms?"), this);
    m_questionLabel->setObjectName(QStringLiteral("Label1"));
    m_anchors.add(m_questionLabel, {20, 220, 225, 20}, Qt::LeftEdge | Qt::BottomEdge);

    m_cancelButton = button(this, "CancelButton", tr("No"));
    m_anchors.add(m_cancelButton, {268, 220, 80, 20}, Qt::RightEdge | Qt::BottomEdge);
    m_approveButton = button(this, "ApproveButton", tr("Yes"));
    m_anchors.add(m_approveButton, {360, 220, 80, 20}, Qt::RightEdge | Qt::BottomEdge);

    setTabOrder(m_licenseText, m_approveButton);
    setTabOrder(m_approveButton, m_cancelButton);
    m_licenseText->setFocus();

    // Escape and the close button reject the window as No does.
    connect(m_approveButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void LicenseWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_anchors.apply(event->size());
}

}  // namespace plugwell
