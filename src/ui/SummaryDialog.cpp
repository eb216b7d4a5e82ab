#include "ui/SummaryDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/Sheet.h"

namespace plugwell {

namespace {

QStyle::StandardPixmap pixmapOf(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::Warning:
            return QStyle::SP_MessageBoxWarning;
        case QMessageBox::Critical:
            return QStyle::SP_MessageBoxCritical;
        case QMessageBox::Question:
            return QStyle::SP_MessageBoxQuestion;
        default:
            return QStyle::SP_MessageBoxInformation;
    }
}

}  // namespace

SummaryDialog::SummaryDialog(QWidget* parent, const MessageBox::Request& request, Scope scope)
    : QDialog(parent), m_checkedScope(scope) {
    setObjectName(QStringLiteral("InstallSummary"));
    setWindowTitle(request.title);
    setAccessibleName(request.title);
    setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    setMinimumWidth(480);

    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(pixmapOf(request.icon), nullptr, this).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);

    m_headline = new QLabel(request.text, this);
    m_headline->setObjectName(QStringLiteral("SummaryHeadline"));
    m_headline->setTextFormat(Qt::PlainText);
    m_headline->setWordWrap(true);
    QFont bold = m_headline->font();
    bold.setBold(true);
    m_headline->setFont(bold);

    // Package and manifest texts are shown as they stand, never as markup; a long summary scrolls.
    m_details = new QLabel(request.informative, this);
    m_details->setObjectName(QStringLiteral("SummaryDetails"));
    m_details->setAccessibleName(tr("Summary"));
    m_details->setTextFormat(Qt::PlainText);
    m_details->setWordWrap(true);
    m_details->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_details);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    // As tall as the summary at the dialog's width, up to a height that fits small screens.
    constexpr int kTextWidth = 460;
    m_details->setMinimumWidth(kTextWidth);
    scroll->setMinimumHeight(qMin(m_details->heightForWidth(kTextWidth) + 8, 420));
    scroll->setMinimumWidth(kTextWidth + scroll->verticalScrollBar()->sizeHint().width() + 4);

    auto* scopeRow = new QHBoxLayout();
    auto* scopeLabel = new QLabel(tr("Install for:"), this);
    m_forMe = new QRadioButton(tr("For &me (no password)"), this);
    m_forMe->setObjectName(QStringLiteral("ForMe"));
    m_forMe->setToolTip(tr("Into your own extensions folder; only you see it."));
    m_forAll = new QRadioButton(tr("For &all users"), this);
    m_forAll->setObjectName(QStringLiteral("ForAllUsers"));
    m_forAll->setToolTip(tr("Into the shared extensions folder; asks for an administrator's password."));
    auto* scopes = new QButtonGroup(this);
    scopes->addButton(m_forMe);
    scopes->addButton(m_forAll);
    (scope == Scope::User ? m_forMe : m_forAll)->setChecked(true);
    scopeLabel->setBuddy(m_forMe);
    scopeRow->addWidget(scopeLabel);
    scopeRow->addWidget(m_forMe);
    scopeRow->addWidget(m_forAll);
    scopeRow->addStretch(1);

    // The platform's order of buttons, as in every other dialog of the app.
    auto* buttons = new QDialogButtonBox(this);
    m_install = buttons->addButton(request.actionCaption, QDialogButtonBox::AcceptRole);
    m_install->setObjectName(QStringLiteral("InstallButton"));
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    QPushButton* preferred = request.cancelIsDefault ? m_cancel : m_install;
    // Each button presses on Return while it has the focus; the preferred one has it first.
    preferred->setDefault(true);

    auto* text = new QVBoxLayout();
    text->addWidget(m_headline);
    text->addWidget(scroll, 1);
    auto* top = new QHBoxLayout();
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top, 1);
    column->addLayout(scopeRow);
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The other folder may hold another copy, or none: the package is checked again for it.
    connect(scopes, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
        if (checked && chosenScope() != m_checkedScope) {
            done(Rescope);
        }
    });
}

Scope SummaryDialog::chosenScope() const {
    return m_forMe->isChecked() ? Scope::User : Scope::System;
}

void SummaryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnParent(*this);
    // Focused as it opens, on the default button, so the keyboard answers it at once.
    QPushButton* preferred = m_install->isDefault() ? m_install : m_cancel;
    const auto focus = [this, preferred] {
        activateWindow();
        raise();
        preferred->setFocus(Qt::ActiveWindowFocusReason);
    };
    focus();
    QTimer::singleShot(0, this, focus);
}

}  // namespace plugwell
