#include "ui/OutcomeText.h"

#include <QCoreApplication>
#include <QStringList>

#include "catalogue/Compatibility.h"

namespace plugwell {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("OutcomeText", text);
}

QString joinNames(const QStringList& names) {
    if (names.size() <= 1) {
        return names.join(QString());
    }
    return tr("%1 and %2").arg(names.mid(0, names.size() - 1).join(QStringLiteral(", ")), names.last());
}

}  // namespace

OutcomeText installSucceededText(const std::vector<AdobeExtension>& extensions,
                                 const std::vector<AdobeApp>& hosts, const std::vector<Warning>& warnings,
                                 const std::vector<SkippedEntry>& skipped) {
    OutcomeText message{
        warnings.empty() ? tr("Extension installed successfully") : tr("Extension installed with warnings"),
        {}};
    QStringList lines;
    QStringList restart;
    for (const AdobeExtension& extension : extensions) {
        const QString name =
            QString::fromStdString(extension.name.empty() ? extension.bundleId : extension.name);
        const QString version = QString::fromStdString(extension.version);
        QStringList fitting;
        for (const AdobeApp& host : compatibleHosts(extension, hosts)) {
            const QString hostName = QString::fromStdString(host.name);
            fitting.append(hostName);
            if (!restart.contains(hostName)) {
                restart.append(hostName);
            }
        }
        if (!fitting.isEmpty()) {
            lines.append(tr("%1 %2 is installed for %3.").arg(name, version, joinNames(fitting)));
            continue;
        }
        QStringList declared;
        for (const ManifestHost& host : extension.hostApps) {
            declared.append(QString::fromStdString(host.code));
        }
        lines.append(
            declared.isEmpty()
                ? tr("%1 %2 is installed; it names no host application.").arg(name, version)
                : tr("%1 %2 is installed, but none of the applications it is made for (%3) is installed "
                     "here in a version it supports.")
                      .arg(name, version, declared.join(QStringLiteral(", "))));
    }
    if (!restart.isEmpty()) {
        lines.append(
            tr("Next: restart %1, then open the panel from Window > Extensions.").arg(joinNames(restart)));
    } else {
        lines.append(tr("Next: restart the host application, then open the panel from Window > Extensions."));
    }
    QStringList told;
    for (const Warning& warning : warnings) {
        if (warning.code == WarningCode::SkippedEntries && !skipped.empty()) {
            told.append(tr("• Skipped, as nothing here takes them:"));
            for (const SkippedEntry& entry : skipped) {
                told.append(
                    QStringLiteral("    %1: %2")
                        .arg(QString::fromStdString(entry.source), QString::fromStdString(entry.reason)));
            }
        } else {
            told.append(QStringLiteral("• ") + QString::fromStdString(warning.message));
        }
    }
    if (!told.isEmpty()) {
        lines.append(tr("Warnings:") + QLatin1Char('\n') + told.join(QLatin1Char('\n')));
    }
    message.informative = lines.join(QStringLiteral("\n\n"));
    return message;
}

Outcome outcomeOfEscaped(const std::exception& error) {
    const Failure failure = failureOf(error);
    switch (failure.cause()) {
        case Cause::DamagedArchive:
            return Outcome::failed(
                Cause::DamagedArchive,
                tr("The file is damaged or is not a ZXP package. If you downloaded it, download "
                   "it again; otherwise ask its maker for a new copy.")
                    .toStdString(),
                failure.message());
        case Cause::NoSpace:
            return Outcome::failed(
                Cause::NoSpace,
                tr("There is not enough free disk space. Free some space, then try again.").toStdString(),
                failure.message());
        case Cause::PermissionDenied:
            return Outcome::failed(
                Cause::PermissionDenied,
                tr("Plugwell was not allowed to change a folder it needed. Check that you are "
                   "an administrator, then try again.")
                    .toStdString(),
                failure.message());
        case Cause::Internal:
            return Outcome::failed(
                Cause::Internal,
                tr("Something went wrong while installing; nothing was changed.").toStdString(),
                failure.details());
        default:
            return Outcome::from(failure);
    }
}

OutcomeText installFailedText(const QString& package, const Outcome& outcome) {
    // The engine words its failures plainly, naming the package and what to do; the system's own
    // text follows as details.
    QString informative = QString::fromStdString(outcome.message);
    if (outcome.cause == Cause::Internal && informative.isEmpty()) {
        informative = tr("Something went wrong while installing; nothing was changed.");
    }
    if (!outcome.details.empty()) {
        informative +=
            QStringLiteral("\n\n") + tr("Details: %1").arg(QString::fromStdString(outcome.details));
    }
    return {tr("%1 could not be installed.").arg(package), informative};
}

}  // namespace plugwell
