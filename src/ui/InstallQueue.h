#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "install/Outcome.h"

namespace plugwell {

class TemporaryFolder;

// The main window's packages waiting to be installed, and the one operation under way. A package
// opened, dropped or downloaded while another installs or an extension is removed (their dialogs
// and scripts let events through) waits for it, instead of starting in the middle of it.
class InstallQueue {
public:
    // Installs one package and answers how it went; runs with the window's input blocked.
    using Install = std::function<Outcome(const std::filesystem::path& file)>;
    // Tells the user how an install went, once the window takes input again.
    using Tell = std::function<void(const Outcome& outcome)>;

    // `blocked` are the widgets that take no input while a package installs.
    InstallQueue(QList<QWidget*> blocked, Install install, Tell tell);
    ~InstallQueue();
    InstallQueue(const InstallQueue&) = delete;
    InstallQueue& operator=(const InstallQueue&) = delete;

    // Queues the package and installs it now, unless an operation is under way. `folder`, a
    // download's private folder, goes once the package is installed.
    void add(std::filesystem::path file, std::unique_ptr<TemporaryFolder> folder = nullptr);
    // Whether an install or another operation is under way.
    bool isBusy() const { return m_busy; }
    // Runs `operation` as the one under way; the packages that arrived meanwhile install after it.
    void runAlone(const std::function<void()>& operation);

    // While it lives, the widgets keep drawing but take no input; focus returns afterwards. The
    // privileged runner's wait callback runs only non-input events meanwhile.
    class InputBlock {
    public:
        explicit InputBlock(const InstallQueue& queue);
        ~InputBlock();
        InputBlock(const InputBlock&) = delete;
        InputBlock& operator=(const InputBlock&) = delete;

    private:
        QList<QPointer<QWidget>> m_widgets;
        QList<bool> m_enabled;
        QPointer<QWidget> m_focus;
    };

private:
    struct Pending {
        std::filesystem::path file;
        std::unique_ptr<TemporaryFolder> folder;
    };

    void installPending();

    QList<QWidget*> m_blocked;
    Install m_install;
    Tell m_tell;
    std::deque<Pending> m_pending;
    bool m_busy = false;
};

}  // namespace plugwell
