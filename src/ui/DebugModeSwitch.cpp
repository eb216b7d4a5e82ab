#include "ui/DebugModeSwitch.h"

#include <QAction>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <vector>

#include "ui/MessageBox.h"

namespace plugwell {

DebugModeSwitch::DebugModeSwitch(QWidget& window, QAction& item, EngineAccess engine)
    : m_window(window), m_item(item), m_engine(std::move(engine)) {
    connect(&m_item, &QAction::triggered, this, &DebugModeSwitch::set);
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
    m_item.setChecked(isOn());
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
