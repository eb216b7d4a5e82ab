#include "ui/ExtensionInfo.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>

#include "ui/ApplicationServices.h"
#include "ui/LicenseWindow.h"
#include "ui/Sheet.h"

namespace plugwell {

namespace {

constexpr QSize kDesignedSize(480, 308);

QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* control = new QLabel(text, parent);
    control->setObjectName(QString::fromLatin1(name));
    // Descriptor texts are shown as they stand, never as markup.
    control->setTextFormat(Qt::PlainText);
    return control;
}

}  // namespace

ExtensionInfo::ExtensionInfo(ApplicationServices& app, QWidget* parent)
    : QDialog(parent), m_app(app), m_anchors(kDesignedSize) {
    setObjectName(QStringLiteral("ExtensionInfo"));
    setWindowTitle(tr("Untitled"));
    makeSheet(*this);
    resize(kDesignedSize);

    m_extensionName = label(this, "ExtensionName", tr("Untitled"));
    m_anchors.add(m_extensionName, {20, 20, 560, 20}, Qt::LeftEdge | Qt::TopEdge);

    m_authorLabel = label(this, "Label1", tr("Author"));
    QFont bold = m_authorLabel->font();
    bold.setBold(true);
    m_authorLabel->setFont(bold);
    m_anchors.add(m_authorLabel, {20, 52, 51, 20}, Qt::LeftEdge | Qt::TopEdge);

    m_extensionAuthor = label(this, "ExtensionAuthor", tr("Untitled"));
    m_anchors.add(m_extensionAuthor, {83, 52, 497, 20}, Qt::LeftEdge | Qt::TopEdge);

    m_extensionDescription = new QPlainTextEdit(this);
    m_extensionDescription->setObjectName(QStringLiteral("ExtensionDescription"));
    m_extensionDescription->setReadOnly(true);
    m_extensionDescription->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_extensionDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_extensionDescription->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_anchors.add(m_extensionDescription, {20, 84, 440, 172},
                  Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    m_cancelButton = new QPushButton(tr("Cancel"), this);
    // "Cencel" as the object has always been named; scripts and tests find it by that name.
    m_cancelButton->setObjectName(QStringLiteral("CencelButton"));
    m_anchors.add(m_cancelButton, {288, 268, 80, 20}, Qt::RightEdge | Qt::BottomEdge);

    m_installButton = new QPushButton(tr("Install"), this);
    m_installButton->setObjectName(QStringLiteral("InstallButton1"));
    m_installButton->setDefault(true);
    m_anchors.add(m_installButton, {380, 268, 80, 20}, Qt::RightEdge | Qt::BottomEdge);

    // The labels come between in the designed order but take no focus, as labels never do.
    setTabOrder(m_extensionDescription, m_installButton);
    setTabOrder(m_installButton, m_cancelButton);
    m_extensionDescription->setFocus();

    // Escape and the close button reject the dialog as Cancel does.
    connect(m_installButton, &QPushButton::clicked, this, &ExtensionInfo::installClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ExtensionInfo::installClicked() {
    if (!m_approved) {
        LicenseWindow* license = m_app.licenseWindow();
        license->licenseText()->setPlainText(m_licenseText);
        // The license window answers for itself; No and its close button leave the license unapproved.
        if (license->exec() == QDialog::Accepted) {
            m_approved = true;
        }
    }
    if (m_approved) {
        accept();
    }
}

bool ExtensionInfo::askApproval() {
    bool approved = false;
    // exec() discards the dialog before it returns, so the answer is taken as it closes.
    connect(this, &QDialog::finished, this,
            [this, &approved](int result) { approved = result == QDialog::Accepted && m_approved; });
    exec();
    return approved;
}

void ExtensionInfo::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_anchors.apply(event->size());
}

bool ExtensionInfoPrompter::approve(ExtensionDetails& details) {
    // The summary before the install showed the descriptor's details and was answered Install;
    // what is left to ask is the license, once.
    if (details.approved) {
        return true;
    }
    LicenseWindow* license = m_app.licenseWindow();
    license->setWindowTitle(QCoreApplication::translate("ExtensionInfo", "License of %1")
                                .arg(QString::fromStdString(details.title)));
    license->licenseText()->setPlainText(QString::fromStdString(details.licenseText));
    details.approved = license->exec() == QDialog::Accepted;
    return details.approved;
}

}  // namespace plugwell
