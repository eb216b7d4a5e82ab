#include "ui/InstallQueue.h"

#include <QApplication>
#include <QScopedValueRollback>

#include <utility>

#include "platform/TemporaryFolder.h"

namespace plugwell {
namespace fs = std::filesystem;

InstallQueue::InstallQueue(QList<QWidget*> blocked, Install install, Tell tell)
    : m_blocked(std::move(blocked)), m_install(std::move(install)), m_tell(std::move(tell)) {}

InstallQueue::~InstallQueue() = default;

void InstallQueue::add(fs::path file, std::unique_ptr<TemporaryFolder> folder) {
    m_pending.push_back({std::move(file), std::move(folder)});
    installPending();
}

void InstallQueue::runAlone(const std::function<void()>& operation) {
    {
        const QScopedValueRollback<bool> busy(m_busy, true);
        operation();
    }
    installPending();
}

void InstallQueue::installPending() {
    if (m_busy) {
        return;
    }
    const QScopedValueRollback<bool> busy(m_busy, true);
    while (!m_pending.empty()) {
        Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        Outcome outcome;
        {
            const InputBlock block(*this);
            outcome = m_install(next.file);
        }
        next.folder.reset();
        m_tell(outcome);
    }
}

InstallQueue::InputBlock::InputBlock(const InstallQueue& queue) : m_focus(QApplication::focusWidget()) {
    for (QWidget* widget : queue.m_blocked) {
        m_widgets.append(widget);
        m_enabled.append(widget->isEnabled());
        widget->setEnabled(false);
    }
}

InstallQueue::InputBlock::~InputBlock() {
    for (qsizetype i = 0; i < m_widgets.size(); ++i) {
        if (m_widgets[i] != nullptr) {
            m_widgets[i]->setEnabled(m_enabled[i]);
        }
    }
    if (m_focus != nullptr && m_focus->isEnabled()) {
        m_focus->setFocus();
    }
}

}  // namespace plugwell
