#pragma once

#include <QObject>
#include <QStringList>

#include "install/Outcome.h"
#include "ui/EngineAccess.h"

class QWidget;

namespace plugwell {

class ExtensionListPresenter;
class InstallController;

// Uninstalls the selected extension: asks first ("Uninstall Tone?", naming its folder, every host
// that loses it and that it cannot be undone; Cancel is the default),
// removes it in the background as the one operation under way, tells how it went and lists the
// extensions again.
class RemovalController : public QObject {
    Q_OBJECT

public:
    // `window` is the parent of the messages.
    RemovalController(QWidget& window, ExtensionListPresenter& list, InstallController& installs,
                      EngineAccess engine);

    // Nothing happens without a selected extension, or while an install or removal is under way.
    void uninstallSelected();

private:
    // Names the extension, and asks the hosts that had it open to be restarted.
    void tellRemovalOutcome(const QString& name, const QStringList& hosts, const Outcome& outcome);

    QWidget& m_window;
    ExtensionListPresenter& m_list;
    InstallController& m_installs;
    EngineAccess m_engine;
};

}  // namespace plugwell
