#include "ui/DebugModeSwitch.h"

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <vector>

#include "ui/MessageBox.h"

namespace plugwell {

DebugModeSwitch::DebugModeSwitch(QWidget& window, QAction& item, EngineAccess engine, QBoxLayout* noticeRow)
    : m_window(window), m_item(item), m_engine(std::move(engine)) {
    connect(&m_item, &QAction::triggered, this, &DebugModeSwitch::set);
    if (noticeRow != nullptr) {
        // A line along the window's bottom edge, as a status bar shows it, while debug mode is on.
        m_bar = new QFrame(noticeRow->parentWidget());
        m_bar->setObjectName(QStringLiteral("DebugModeBar"));
        m_bar->setFrameShape(QFrame::StyledPanel);
        m_bar->setBackgroundRole(QPalette::AlternateBase);
        m_bar->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(m_bar);
        row->setContentsMargins(8, 3, 3, 3);
        m_notice =
            new QLabel(tr("Debug mode is on: host applications also load unsigned extensions."), m_bar);
        m_notice->setObjectName(QStringLiteral("DebugModeNotice"));
        m_notice->setToolTip(
            tr("Meant for panels under development; turn it off when you no longer need it."));
        m_notice->setAccessibleName(m_notice->text());
        m_notice->setMinimumWidth(40);
        m_turnOff = new QPushButton(tr("&Turn Off Debug Mode"), m_bar);
        m_turnOff->setObjectName(QStringLiteral("DebugModeOffButton"));
        m_turnOff->setAccessibleName(tr("Turn off debug mode"));
        row->addWidget(m_notice, 1);
        row->addWidget(m_turnOff);
        noticeRow->addWidget(m_bar);
        connect(m_turnOff, &QPushButton::clicked, this, [this] { set(false); });
    }
    refreshItem();
}

bool DebugModeSwitch::isOn() const {
    try {
        const std::vector<DebugModeState> states = m_engine()->debugMode();
        return std::all_of(states.begin(), states.end(), [](const DebugModeState& s) { return s.enabled; });
    } catch (const std::exception&) {
        return false;
    }
}

void DebugModeSwitch::refreshItem() {
    const bool on = isOn();
    m_item.setChecked(on);
    if (m_bar != nullptr) {
        m_bar->setVisible(on);
    }
}

void DebugModeSwitch::set(bool on) {
    const MessageBox::Request question{
        QMessageBox::Question,
        on ? tr("Turn on debug mode?") : tr("Turn off debug mode?"),
        on ? tr("Turn on debug mode?") : tr("Turn off debug mode?"),
        on ? tr("Turn On") : tr("Turn Off"),
        true,
        on ? tr("With debug mode on, host applications also load extensions that are not signed, such as "
                "panels under development, and a signed extension that was changed. It is set in your own "
                "preferences for every CEP version (4 to 12) and needs no password. Restart the host "
                "applications for it to take effect, and turn it off when you no longer need it.")
           : tr("Host applications then load only extensions whose signature checks out; unsigned "
                "extensions no longer appear in Window > Extensions. Restart the host applications for it "
                "to take effect."),
    };
    if (MessageBox::show(&m_window, question) == MessageBox::Answer::Action) {
        try {
            m_engine()->setDebugMode(on);
        } catch (const std::exception& error) {
            MessageBox::show(&m_window,
                             {QMessageBox::Warning, tr("Debug mode"), tr("Debug mode could not be changed."),
                              tr("OK"), false, tr("Details: %1").arg(QString::fromStdString(error.what()))});
        }
    }
    refreshItem();
}

}  // namespace plugwell
