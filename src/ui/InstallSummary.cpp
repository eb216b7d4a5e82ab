#include "ui/InstallSummary.h"

#include <QCoreApplication>
#include <QPushButton>

#include <memory>

#include "catalogue/Compatibility.h"
#include "ui/OutcomeText.h"

namespace plugwell {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("InstallSummary", text);
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

struct Standing {
    std::optional<MessageBox::Answer> answer;
    QList<MessageBox::Request> shown;
};

Standing& standing() {
    static Standing state;
    return state;
}

QString changeText(const CheckedExtension& extension) {
    const QString installed =
        extension.planned.installed ? qs(extension.planned.installed->version) : QString();
    switch (extension.change) {
        case VersionChange::New:
            return tr("new");
        case VersionChange::Upgrade:
            return tr("upgrade of %1").arg(installed);
        case VersionChange::Reinstall:
            return tr("reinstall of the same version");
        case VersionChange::Downgrade:
            return tr("downgrade: %1 is installed").arg(installed);
        case VersionChange::Repair:
            return tr("repair of the same version");
        case VersionChange::None:
            return tr("installed already, unchanged");
    }
    return {};
}

QString debugModeText(const std::vector<DebugModeState>& states) {
    QStringList on;
    for (const DebugModeState& state : states) {
        if (state.enabled) {
            on.append(qs(state.csxs));
        }
    }
    if (on.isEmpty()) {
        return tr("off");
    }
    if (on.size() == static_cast<qsizetype>(states.size())) {
        return tr("on");
    }
    return tr("on for CEP %1 only").arg(on.join(QStringLiteral(", ")));
}

bool isShownApart(const Warning& warning) {
    // Told in their own lines of the summary.
    switch (warning.code) {
        case WarningCode::Unsigned:
        case WarningCode::SkippedEntries:
        case WarningCode::NoCompatibleHost:
        case WarningCode::Downgrade:
        case WarningCode::Reinstall:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString scopeText(ExtensionScope scope) {
    return scope == ExtensionScope::User ? tr("Your folder (only you)") : tr("Shared folder (all users)");
}

QString signatureText(const SignatureReport& report) {
    QString text = qs(std::string(signatureStatusName(report.status)));
    if (!report.signer.empty()) {
        text += QStringLiteral(" (%1)").arg(qs(report.signer));
    }
    return text;
}

bool needsSummary(const PackageCheck& check) {
    return check.verdict == Verdict::Ask || !check.warnings.empty();
}

MessageBox::Request summaryRequest(const PackageCheck& check, Scope scope,
                                   const std::vector<DebugModeState>& debugMode) {
    const QString package = qs(check.package.filename().string());
    QStringList names;
    bool downgrade = false;
    QStringList lines;
    for (const CheckedExtension& extension : check.extensions) {
        const Manifest& manifest = extension.planned.manifest;
        names.append(qs(extension.planned.displayName()));
        downgrade |= extension.change == VersionChange::Downgrade;
        QString block = tr("%1 %2 (%3): %4")
                            .arg(qs(extension.planned.displayName()), qs(manifest.version),
                                 qs(manifest.bundleId), changeText(extension));
        QStringList fitting;
        for (const AdobeApp& host : extension.compatibleHosts) {
            fitting.append(QStringLiteral("%1 %2").arg(qs(host.name.empty() ? host.signature : host.name),
                                                       qs(host.version)));
        }
        const std::string wanted = describeHosts(manifest);
        if (fitting.isEmpty()) {
            block +=
                QLatin1Char('\n') +
                tr("Fits no installed host; it is for %1.").arg(wanted.empty() ? tr("no host") : qs(wanted));
        } else {
            block += QLatin1Char('\n') + tr("Fits %1.").arg(fitting.join(QStringLiteral(", ")));
        }
        if (!manifest.requiredRuntime.empty()) {
            block += QLatin1Char('\n') + tr("Needs CEP %1.").arg(qs(manifest.requiredRuntime));
        }
        block += QLatin1Char('\n') + tr("Goes into %1").arg(qs(extension.planned.target.string()));
        lines.append(block);
    }
    lines.append(tr("Where: %1").arg(scopeText(scope)));
    if (!check.placements.empty()) {
        QStringList placed;
        for (const Placement& placement : check.placements) {
            placed.append(QStringLiteral("• ") + qs(placement.destination.string()));
        }
        lines.append(tr("Also places:") + QLatin1Char('\n') + placed.join(QLatin1Char('\n')));
    }
    if (!check.skipped.empty()) {
        QStringList skipped;
        for (const SkippedEntry& entry : check.skipped) {
            skipped.append(QStringLiteral("• %1: %2").arg(qs(entry.source), qs(entry.reason)));
        }
        lines.append(tr("Skipped, as nothing here takes them:") + QLatin1Char('\n') +
                     skipped.join(QLatin1Char('\n')));
    }
    if (check.signature) {
        QString signature = tr("Signature: %1").arg(signatureText(*check.signature));
        if (check.signature->status == SignatureStatus::Unsigned) {
            signature += QLatin1Char('\n') + tr("Hosts load an unsigned extension only with debug mode on; "
                                                "debug mode is %1 (File > Debug Mode).")
                                                 .arg(debugModeText(debugMode));
        }
        lines.append(signature);
    }
    QStringList warnings;
    for (const Warning& warning : check.warnings) {
        if (!isShownApart(warning)) {
            warnings.append(QStringLiteral("• ") + qs(warning.message));
        }
    }
    if (!warnings.isEmpty()) {
        lines.append(tr("Warnings:") + QLatin1Char('\n') + warnings.join(QLatin1Char('\n')));
    }

    const QString subject = names.size() == 1 ? names.first() : package;
    MessageBox::Request request(
        check.verdict == Verdict::Ask ? QMessageBox::Warning : QMessageBox::Information,
        tr("Install %1?").arg(subject),
        check.verdict == Verdict::Ask ? tr("Check this before installing %1.").arg(subject)
                                      : tr("Install %1?").arg(subject),
        tr("Install"), true, lines.join(QStringLiteral("\n\n")), downgrade);
    return request;
}

MessageBox::Request refusalRequest(const PackageCheck& check) {
    const QString package = qs(check.package.filename().string());
    QStringList reasons;
    for (const std::string& reason : check.reasons()) {
        reasons.append(qs(reason));
    }
    // A package the install itself would refuse is told in the install's own words.
    if (!check.warnings.empty() && check.warnings.front().code == WarningCode::Refused) {
        const OutcomeText text = installFailedText(
            package, check.refusal
                         ? Outcome::from(*check.refusal)
                         : Outcome::failed(Cause::NothingToInstall, check.warnings.front().message));
        return {QMessageBox::Warning, tr("Installation failed"), text.text, tr("OK"), false,
                text.informative};
    }
    return {QMessageBox::Warning,
            tr("Installation refused"),
            tr("%1 was not installed.").arg(package),
            tr("OK"),
            false,
            reasons.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n") +
                tr("Hosts would refuse to load it, so nothing was changed. Ask its maker for a new copy.")};
}

bool InstallSummary::ask(QWidget* parent, const MessageBox::Request& request) {
    Standing& state = standing();
    if (state.answer) {
        state.shown.append(request);
        return *state.answer == MessageBox::Answer::Action;
    }
    const std::unique_ptr<QMessageBox> box(MessageBox::build(parent, request));
    box->setObjectName(QStringLiteral("InstallSummary"));
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    return clicked != nullptr && box->buttonRole(clicked) == QMessageBox::AcceptRole;
}

void InstallSummary::setStandingAnswer(std::optional<MessageBox::Answer> answer) {
    standing().answer = answer;
    standing().shown.clear();
}

QList<MessageBox::Request> InstallSummary::takeShown() {
    QList<MessageBox::Request> shown;
    shown.swap(standing().shown);
    return shown;
}

}  // namespace plugwell
