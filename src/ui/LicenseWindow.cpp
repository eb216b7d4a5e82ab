#include "ui/LicenseWindow.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/Sheet.h"

namespace plugwell {

namespace {

constexpr QSize kDesignedSize(460, 260);

}  // namespace

LicenseWindow::LicenseWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LicenseWindow"));
    setWindowTitle(tr("License Agreement"));
    makeSheet(*this);
    resize(kDesignedSize);

    m_licenseText = new QPlainTextEdit(this);
    m_licenseText->setObjectName(QStringLiteral("LicenseText"));
    m_licenseText->setAccessibleName(tr("License text"));
    m_licenseText->setReadOnly(true);
    m_licenseText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_licenseText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    m_questionLabel = new QLabel(tr("Do you approve the license terms?"), this);
    m_questionLabel->setObjectName(QStringLiteral("Label1"));

    // The platform's order of buttons, as in the summary before it.
    auto* buttons = new QDialogButtonBox(this);
    m_approveButton = buttons->addButton(tr("Accept"), QDialogButtonBox::AcceptRole);
    m_approveButton->setObjectName(QStringLiteral("ApproveButton"));
    m_cancelButton = buttons->addButton(tr("Decline"), QDialogButtonBox::RejectRole);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    // Neither becomes the default: Return answers nothing here, so a license is never accepted by a
    // stray key.
    for (QPushButton* button : {m_approveButton, m_cancelButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_licenseText, 1);
    column->addWidget(m_questionLabel);
    column->addWidget(buttons);

    setTabOrder(m_licenseText, m_approveButton);
    setTabOrder(m_approveButton, m_cancelButton);
    m_licenseText->setFocus();

    // Escape and the close button reject the window as Decline does.
    connect(m_approveButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void LicenseWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The button box makes its Accept the default as it is shown; here nothing is.
    m_approveButton->setDefault(false);
    centreOnParent(*this);
    // Focused as it opens, on the text to read, so the keyboard works at once.
    const auto focus = [this] {
        activateWindow();
        raise();
        m_licenseText->setFocus(Qt::ActiveWindowFocusReason);
    };
    focus();
    QTimer::singleShot(0, this, focus);
}

}  // namespace plugwell
