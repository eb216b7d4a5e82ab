#include "ui/RemovalController.h"

#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <optional>

#include "catalogue/Compatibility.h"
#include "ui/ExtensionListPresenter.h"
#include "ui/InstallController.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"

namespace plugwell {
namespace fs = std::filesystem;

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
        hosts.append(QString::fromStdString(host.name));
    }
    if (hosts.isEmpty()) {
        for (const ManifestHost& declared : record->hostApps) {
            hosts.append(QString::fromStdString(declared.code));
        }
    }
    QString details = tr("Version: %1").arg(QString::fromStdString(record->version));
    details += QLatin1Char('\n') +
               (hosts.isEmpty() ? tr("It is removed for every host application.")
                                : tr("Removed for every host: %1").arg(hosts.join(QStringLiteral(", "))));
    if (record->path) {
        details += QLatin1Char('\n') + tr("Folder: %1").arg(toQString(*record->path));
    }
    MessageBox::Request question{
        QMessageBox::Question,
        tr("Uninstall"),
        tr("Are you sure you want to remove %1 extension?\n\nIt will be permanently deleted")
            .arg(QString::fromStdString(record->name)),
        tr("OK"),
        true,
        details,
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
    const QString name = QString::fromStdString(chosen->name);
    std::shared_ptr<const Engine> engine = m_engine();
    m_installs.runRemoval(
        name,
        [engine, folder] {
            if (!folder) {
                return Outcome::failed(Cause::NotFound, "The extension has no folder to remove.");
            }
            return engine->remove(*folder);
        },
        [this](const Outcome& outcome) {
            tellRemovalOutcome(outcome);
            m_list.relistSelection();
        });
}

void RemovalController::tellRemovalOutcome(const Outcome& outcome) {
    switch (outcome.status) {
        case Outcome::Status::Succeeded:
            MessageBox::show(&m_window, {QMessageBox::Information, QString(),
                                         tr("Extension removed successfully"), tr("OK"), false});
            break;
        case Outcome::Status::Declined:
        case Outcome::Status::Cancelled:
            break;
        case Outcome::Status::Failed:
            MessageBox::show(&m_window, {QMessageBox::Warning, tr("Removal failed"),
                                         tr("The extension could not be removed."), tr("OK"), false,
                                         tr("Details: %1").arg(QString::fromStdString(outcome.message))});
            break;
    }
}

}  // namespace plugwell
