#pragma once

#include <QObject>

#include "ui/EngineAccess.h"

class QAction;
class QWidget;

namespace plugwell {

// The File menu's debug mode item: switches debug mode for every CEP version in the user's own
// preferences, after asking, and is checked while it is on.
class DebugModeSwitch : public QObject {
    Q_OBJECT

public:
    // `window` is the parent of the question and of a failure's message.
    DebugModeSwitch(QWidget& window, QAction& item, EngineAccess engine);

    // Asks, then switches debug mode for every CEP version; the item shows the result.
    void set(bool on);
    // Whether debug mode is on for every CEP version.
    bool isOn() const;

private:
    void refreshItem();

    QWidget& m_window;
    QAction& m_item;
    EngineAccess m_engine;
};

}  // namespace plugwell
