#pragma once

#include <QObject>

#include "ui/EngineAccess.h"

class QAction;
class QLabel;
class QPushButton;
class QStatusBar;
class QWidget;

namespace plugwell {

// The File menu's debug mode item: switches debug mode for every CEP version in the user's own
// preferences, after asking, and is checked while it is on. While it is on, the window's status
// bar says so in one line, with a button that turns it off.
class DebugModeSwitch : public QObject {
    Q_OBJECT

public:
    // `window` is the parent of the question and of a failure's message.
    DebugModeSwitch(QWidget& window, QAction& item, EngineAccess engine, QStatusBar* statusBar = nullptr);

    // Asks, then switches debug mode for every CEP version; the item shows the result.
    void set(bool on);
    // Whether debug mode is on for every CEP version.
    bool isOn() const;
    // Reads the switch again (another program, or a fix, may have changed it).
    void refresh() { refreshItem(); }

    // The status bar's line and its button; null without a status bar.
    QLabel* notice() const { return m_notice; }
    QPushButton* turnOffButton() const { return m_turnOff; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshItem();

    QWidget& m_window;
    QAction& m_item;
    EngineAccess m_engine;
    QLabel* m_notice = nullptr;
    QPushButton* m_turnOff = nullptr;
    QStatusBar* m_statusBar = nullptr;
    bool m_shownBar = false;  // shown for the notice, so hidden with it
};

}  // namespace plugwell
