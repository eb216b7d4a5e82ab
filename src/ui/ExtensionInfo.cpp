#include "ui/ExtensionInfo.h"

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

    m_label1 = label(this, "Label1", tr("Author"));
    QFont bold = m_label1->font();
    bold.setBold(true);
    m_label1->setFont(bold);
    m_anchors.add(m_label1, {20, 52, 51, 20}, Qt::LeftEdge | Qt::TopEdge);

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

    m_cencelButton = new QPushButton(tr("Cancel"), this);
    m_cencelButton->setObjectName(QStringLiteral("CencelButton"));
    m_anchors.add(m_cencelButton, {288, 268, 80, 20}, Qt::RightEdge | Qt::BottomEdge);

    m_installButton1 = new QPushButton(tr("Install"), this);
    m_installButton1->setObjectName(QStringLiteral("InstallButton1"));
    m_installButton1->setDefault(true);
    m_anchors.add(m_installButton1, {380, 268, 80, 20}, Qt::RightEdge | Qt::BottomEdge);

    // The labels come between in the designed order but take no focus, as labels never do.
    setTabOrder(m_extensionDescription, m_installButton1);
    setTabOrder(m_installButton1, m_cencelButton);
    m_extensionDescription->setFocus();

    // Escape and the close button reject the dialog as Cancel does.
    connect(m_installButton1, &QPushButton::clicked, this, &ExtensionInfo::InstallButton1_Action);
    connect(m_cencelButton, &QPushButton::clicked, this, &ExtensionInfo::CencelButton_Action);
}

void ExtensionInfo::InstallButton1_Action() {
    if (!Approved) {
        plugwell::LicenseWindow* license = m_app.LicenseWindow();
        license->LicenseText()->setPlainText(licenseText);
        // The license window answers for itself; No and its close button leave the license unapproved.
        if (license->exec() == QDialog::Accepted) {
            Approved = true;
        }
    }
    if (Approved) {
        accept();
    }
}

void ExtensionInfo::CencelButton_Action() {
    reject();
}

bool ExtensionInfo::Approve() {
    bool approved = false;
    // exec() discards the dialog before it returns, so the answer is taken as it closes.
    connect(this, &QDialog::finished, this,
            [this, &approved](int result) { approved = result == QDialog::Accepted && Approved; });
    exec();
    return approved;
}

void ExtensionInfo::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_anchors.apply(event->size());
}

bool ExtensionInfoPrompter::Approve(ExtensionDetails& details) {
    plugwell::ExtensionInfo* info = m_app.ExtensionInfo();
    info->setWindowTitle(QString::fromStdString(details.title));
    info->ExtensionName()->setText(QString::fromStdString(details.name));
    info->ExtensionAuthor()->setText(QString::fromStdString(details.author));
    info->ExtensionDescription()->setPlainText(QString::fromStdString(details.description));
    info->licenseText = QString::fromStdString(details.licenseText);
    info->Approved = details.Approved;
    details.Approved = info->Approve();
    return details.Approved;
}

}  // namespace plugwell
