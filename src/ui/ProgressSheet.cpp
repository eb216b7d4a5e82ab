#include "ui/ProgressSheet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Sheet.h"

namespace plugwell {

ProgressSheet::ProgressSheet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProgressSheet"));
    setWindowTitle(tr("Working…"));
#if defined(Q_OS_MACOS)
    setWindowFlags(Qt::Sheet);
#else
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
#endif
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("ProgressStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setMinimumHeight(m_status->fontMetrics().lineSpacing() * 2);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    m_bar->setAccessibleName(tr("Progress"));
    m_bar->setTextVisible(false);

    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("ProgressCancel"));
    m_cancel->setAccessibleName(tr("Cancel"));
    m_cancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &ProgressSheet::cancelRequested);
}

void ProgressSheet::setStatus(const QString& text, int percent) {
    const bool changed = m_status->text() != text;
    m_status->setText(text);
    setAccessibleName(text);
    if (changed) {
        emit statusChanged(text);
    }
    if (percent < 0) {
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, 100);
        m_bar->setValue(std::min(percent, 100));
    }
}

void ProgressSheet::setCancellable(bool cancellable) {
    m_cancel->setEnabled(cancellable);
}

QString ProgressSheet::statusText() const {
    return m_status->text();
}

int ProgressSheet::percent() const {
    return m_bar->maximum() == 0 ? -1 : m_bar->value();
}

void ProgressSheet::reject() {
    // Escape asks to cancel; the sheet closes when the work has ended.
    if (m_cancel->isEnabled()) {
        emit cancelRequested();
    }
}

void ProgressSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnParent(*this);
}

void ProgressSheet::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

}  // namespace plugwell
