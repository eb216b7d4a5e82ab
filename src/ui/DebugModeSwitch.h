#pragma once

#include <QObject>

#include "ui/EngineAccess.h"

class QAction;
class QLabel;
class QPushButton;
class QBoxLayout;
class QFrame;
class QWidget;

namespace plugwell {

// The File menu's debug mode item: switches debug mode for every CEP version in the user's own
// preferences, after asking, and is checked while it is on. While it is on, a line along the
// window's bottom edge says so, with a button that turns it off.
class DebugModeSwitch : public QObject {
    Q_OBJECT

public:
    // `window` is the parent of the question and of a failure's message; `noticeRow`, when given,
    // is the layout the notice line goes into.
    DebugModeSwitch(QWidget& window, QAction& item, EngineAccess engine, QBoxLayout* noticeRow = nullptr);

    // Asks, then switches debug mode for every CEP version; the item shows the result.
    void set(bool on);
    // Whether debug mode is on for every CEP version.
    bool isOn() const;
    // Reads the switch again (another program, or a fix, may have changed it).
    void refresh() { refreshItem(); }

    // The notice line, its text and its button; null without a notice row.
    QFrame* noticeBar() const { return m_bar; }
    QLabel* notice() const { return m_notice; }
    QPushButton* turnOffButton() const { return m_turnOff; }

private:
    void refreshItem();

    QWidget& m_window;
    QAction& m_item;
    EngineAccess m_engine;
    QLabel* m_notice = nullptr;
    QPushButton* m_turnOff = nullptr;
    QFrame* m_bar = nullptr;
};

}  // namespace plugwell
