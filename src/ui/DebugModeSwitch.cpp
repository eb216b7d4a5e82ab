#include "ui/DebugModeSwitch.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <vector>

#include "ui/MessageBox.h"

namespace plugwell {

DebugModeSwitch::DebugModeSwitch(QWidget& window, QAction& item, EngineAccess engine, QStatusBar* statusBar)
    : m_window(window), m_item(item), m_engine(std::move(engine)) {
    connect(&m_item, &QAction::triggered, this, &DebugModeSwitch::set);
    if (statusBar != nullptr) {
        m_notice =
            new QLabel(tr("Debug mode is on: host applications also load unsigned extensions."), statusBar);
        m_notice->setObjectName(QStringLiteral("DebugModeNotice"));
        m_notice->setToolTip(
            tr("Meant for panels under development; turn it off when you no longer need it."));
        m_notice->setAccessibleName(m_notice->text());
        m_turnOff = new QPushButton(tr("&Turn Off Debug Mode"), statusBar);
        m_turnOff->setObjectName(QStringLiteral("DebugModeOffButton"));
        m_turnOff->setAccessibleName(tr("Turn off debug mode"));
        statusBar->addWidget(m_notice, 1);
        statusBar->addPermanentWidget(m_turnOff);
        connect(m_turnOff, &QPushButton::clicked, this, [this] { set(false); });
        // The bar is hidden while there is nothing to say; a download that ends hides it too,
        // so it is shown again while debug mode is on.
        m_statusBar = statusBar;
        statusBar->installEventFilter(this);
    }
    refreshItem();
}

bool DebugModeSwitch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_statusBar && event->type() == QEvent::HideToParent &&
        m_notice->isVisibleTo(m_statusBar)) {
        QTimer::singleShot(0, m_statusBar, [bar = m_statusBar, notice = m_notice] {
            if (notice->isVisibleTo(bar)) {
                bar->show();
            }
        });
    }
    return QObject::eventFilter(watched, event);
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
    if (m_notice != nullptr) {
        m_notice->setVisible(on);
        m_turnOff->setVisible(on);
        if (on && m_statusBar->isHidden()) {
            m_shownBar = true;
            m_statusBar->show();
        } else if (!on && m_shownBar) {
            m_shownBar = false;
            m_statusBar->hide();
        }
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
