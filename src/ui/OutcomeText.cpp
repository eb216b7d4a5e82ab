#include "ui/OutcomeText.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

#include "ui/HostLines.h"
#include "ui/InstallSummary.h"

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

OutcomeText installSucceededText(const std::vector<InstalledExtension>& installed,
                                 const std::vector<Warning>& warnings,
                                 const std::vector<SkippedEntry>& skipped) {
    QStringList lines;
    QStringList restart;
    QStringList placedOnly;  // in place, but no host here is one it is made for
    for (const InstalledExtension& each : installed) {
        const AdobeExtension& extension = each.extension;
        const QString name =
            QString::fromStdString(extension.name.empty() ? extension.bundleId : extension.name);
        const QString version = QString::fromStdString(extension.version);
        const QString both = version.isEmpty() ? name : QStringLiteral("%1 %2").arg(name, version);
        // What stops it everywhere comes first; then where it loads, and why not elsewhere.
        if (const LoadProblem* why = each.loads.stopsEverywhere()) {
            if (why->reason == LoadReason::NoHost) {
                placedOnly.append(name);
                QStringList wanted;
                for (const HostLine& line :
                     hostLines(extension.hostApps, {}, nullptr, HostTense::Installed)) {
                    wanted.append(line.text.section(QStringLiteral(" — "), 0, 0));
                }
                lines.append(
                    wanted.isEmpty()
                        ? tr("%1 was placed, but it names no host application, so none will load it. %2")
                              .arg(both, QString::fromStdString(why->fix))
                        : tr("%1 was placed. It will load once a host application it is made for is "
                             "installed: %2.")
                              .arg(both, joinNames(wanted)));
            } else {
                lines.append(
                    tr("%1 was placed, but no host application will load it yet: %2 %3")
                        .arg(both, QString::fromStdString(why->message), QString::fromStdString(why->fix)));
            }
            continue;
        }
        QStringList loading;
        QStringList notLoading;
        for (const HostLoad& host : each.loads.hosts) {
            const QString hostName = hostTitle(host.host);
            if (host.loads) {
                loading.append(hostName);
                if (!restart.contains(hostName)) {
                    restart.append(hostName);
                }
            } else if (!host.reasons.empty()) {
                notLoading.append(tr("It will not load in %1: %2 %3")
                                      .arg(hostName, QString::fromStdString(host.reasons.front().message),
                                           QString::fromStdString(host.reasons.front().fix)));
            }
        }
        if (!loading.isEmpty()) {
            lines.append(tr("%1 will load in %2.").arg(both, joinNames(loading)));
        } else {
            if (std::all_of(each.loads.hosts.begin(), each.loads.hosts.end(), [](const HostLoad& host) {
                    return !host.reasons.empty() && host.reasons.front().reason == LoadReason::HostVersion;
                })) {
                placedOnly.append(name);
            }
            lines.append(tr("%1 was placed, but no installed host application will load it yet.").arg(both));
        }
        lines.append(notLoading);
    }
    // The next step only where the panel will be there to open.
    if (!restart.isEmpty()) {
        lines.append(
            tr("Next: restart %1, then open the panel from Window > Extensions.").arg(joinNames(restart)));
    }
    // A package made for no host installed here is not "installed successfully": it was placed.
    OutcomeText message{
        warnings.empty() ? tr("Extension installed successfully") : tr("Extension installed with warnings"),
        {}};
    if (!installed.empty() && placedOnly.size() == static_cast<qsizetype>(installed.size())) {
        message.text = tr("%1 was placed, but does not load yet").arg(joinNames(placedOnly));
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
            told.append(QStringLiteral("• ") + withLocalDates(QString::fromStdString(warning.message)));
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
