#include "ui/RemovalController.h"

#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <optional>

#include "catalogue/Compatibility.h"
#include "ui/ExtensionListPresenter.h"
#include "ui/HostLines.h"
#include "ui/InstallController.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

QString nameOf(const AdobeExtension& extension) {
    return QString::fromStdString(extension.name.empty() ? extension.bundleId : extension.name);
}

}  // namespace

RemovalController::RemovalController(QWidget& window, ExtensionListPresenter& list,
                                     InstallController& installs, EngineAccess engine)
    : m_window(window), m_list(list), m_installs(installs), m_engine(std::move(engine)) {}

void RemovalController::uninstallSelected() {
    if (m_installs.isBusy()) {
        return;
    }
    const AdobeExtension* record = m_list.selectedExtension();
    if (record == nullptr) {
        return;
    }
    // Every host loads it from this one folder, so it goes for each of them.
    QStringList hosts;
    for (const AdobeApp& host : compatibleHosts(*record, m_list.hosts())) {
        hosts.append(hostTitle(host));
    }
    const QString name = nameOf(*record);
    QStringList details;
    if (record->path) {
        details.append(tr("Its folder is deleted: %1").arg(toQString(*record->path)));
    }
    details.append(tr("This cannot be undone."));
    details.append(hosts.isEmpty() ? tr("No installed host application uses it.")
                                   : tr("It goes from %1.").arg(hosts.join(QStringLiteral(", "))));
    details.append(tr("Version: %1").arg(QString::fromStdString(record->version)));
    const MessageBox::Request question{
        QMessageBox::Question,
        tr("Uninstall %1?").arg(name),
        tr("Uninstall %1?").arg(name),
        tr("Uninstall"),
        true,
        details.join(QLatin1Char('\n')),
        true,
    };
    if (MessageBox::show(&m_window, question) != MessageBox::Answer::Action) {
        return;
    }
    const AdobeExtension* chosen = m_list.selectedExtension();
    if (chosen == nullptr) {
        return;
    }
    const std::optional<fs::path> folder = chosen->path;
    const QString subject = nameOf(*chosen);
    QStringList open;
    for (const AdobeApp& host : compatibleHosts(*chosen, m_list.hosts())) {
        open.append(hostTitle(host));
    }
    std::shared_ptr<const Engine> engine = m_engine();
    m_installs.runRemoval(
        subject,
        [engine, folder] {
            if (!folder) {
                return Outcome::failed(Cause::NotFound, "The extension has no folder to remove.");
            }
            return engine->remove(*folder);
        },
        [this, subject, open](const Outcome& outcome) {
            tellRemovalOutcome(subject, open, outcome);
            m_list.relistSelection();
        });
}

void RemovalController::tellRemovalOutcome(const QString& name, const QStringList& hosts,
                                           const Outcome& outcome) {
    switch (outcome.status) {
        case Outcome::Status::Succeeded:
            MessageBox::show(&m_window,
                             {QMessageBox::Information, tr("Uninstalled"),
                              tr("%1 was removed successfully.").arg(name), tr("OK"), false,
                              hosts.isEmpty() ? QString()
                                              : tr("If %1 had it open, restart it so the panel goes from its "
                                                   "Window > Extensions menu.")
                                                    .arg(hosts.join(tr(" or ")))});
            break;
        case Outcome::Status::Declined:
        case Outcome::Status::Cancelled:
            break;
        case Outcome::Status::Failed: {
            QString details = QString::fromStdString(outcome.message);
            if (!outcome.details.empty()) {
                details +=
                    QStringLiteral("\n\n") + tr("Details: %1").arg(QString::fromStdString(outcome.details));
            }
            MessageBox::show(&m_window, {QMessageBox::Warning, tr("Removal failed"),
                                         tr("%1 could not be removed.").arg(name), tr("OK"), false, details});
            break;
        }
    }
}

}  // namespace plugwell
