/*
 * Turns a PackageCheck into the texts of the install summary and refusal dialogs, and runs the
 * summary dialog. summaryRequest builds one block per extension, then the descriptor's details,
 * extra placements, skipped entries, signature, size and leftover warnings, and takes its headline
 * risk from the first asking warning that has one. refusalRequest words a refusal.
 * InstallSummary::ask shows SummaryDialog, unless a standing answer has been set in a process-wide
 * static; it then records the request and answers from that instead. The remembered scope is kept
 * in QSettings under install/scope.
 */
#include "ui/InstallSummary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

#include <filesystem>
#include <utility>

#include "ui/HostLines.h"
#include "ui/OutcomeText.h"
#include "ui/SummaryDialog.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("InstallSummary", text);
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Test state shared by every call through the static below. answer, when set, takes the dialog's
// place. scope, when set and different from the scope asked about, is handed back once as the
// user's other choice. shown gathers each request answered this way.
struct Standing {
    std::optional<MessageBox::Answer> answer;
    std::optional<Scope> scope;
    QList<MessageBox::Request> shown;
};

// A function-local static, built on first use and kept for the life of the process.
Standing& standing() {
    static Standing state;
    return state;
}

// "Tone 2.1.0: new here", "Tone 2.1.0: replaces 2.0.0 (an upgrade)": what the install changes.
QString changeText(const CheckedExtension& extension) {
    // Empty when no copy is installed; only the Upgrade and Downgrade texts print it.
    const QString installed =
        extension.planned.installed ? qs(extension.planned.installed->version) : QString();
    switch (extension.change) {
        case VersionChange::New:
            return tr("new here; no copy of it is installed yet");
        case VersionChange::Upgrade:
            return tr("replaces version %1 (an upgrade)").arg(installed);
        case VersionChange::Reinstall:
            return tr("the same version again (a reinstall)");
        case VersionChange::Downgrade:
            return tr("replaces the newer version %1 (a downgrade)").arg(installed);
    }
    // Reached only for a value outside the listed cases, and gives empty text.
    return {};
}

// Example: CEP 9 off and CEP 10 on gives "on for CEP 10 only"; all on gives "on"; none on, or an
// empty list, gives "off".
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
    // Told in their own lines of the summary, or as the risk in its headline.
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

// What the user risks by going on, in one sentence, for each question the check asks.
QString riskOf(WarningCode code) {
    // Codes not listed give empty text, so summaryRequest goes on looking at later warnings for a
    // risk.
    switch (code) {
        case WarningCode::Downgrade:
            return tr("If you go on, the newer version installed now is replaced by an older one.");
        case WarningCode::NoCompatibleHost:
            return tr(
                "If you go on, it is placed but no application here loads it until one it fits is "
                "installed.");
        case WarningCode::Expired:
            return tr("If you go on, host applications refuse to load it unless debug mode is on.");
        case WarningCode::VendorId:
            return tr("If you go on, it may replace one of Adobe's own extensions.");
        case WarningCode::ReplacesOther:
            return tr("If you go on, the other extension in that folder is replaced.");
        case WarningCode::SignerChanged:
            return tr(
                "If you go on, a copy that may not come from the same publisher replaces the one "
                "installed.");
        default:
            return {};
    }
}

// "Needs CEP 9.0 or later, …": what the runtime is, and which CEP the hosts it names run.
QString cepText(const CheckedExtension& extension) {
    // Called only when this is non-empty.
    const std::string& needed = extension.planned.manifest.requiredRuntime;
    QStringList running;
    for (const HostLoad& host : extension.loads.hosts) {
        // Hosts whose CEP is unknown are left out; if none is known, only the first sentence is
        // returned.
        if (host.cep) {
            running.append(tr("%1 runs CEP %2").arg(hostTitle(host.host), qs(*host.cep)));
        }
    }
    QString text = tr("Needs CEP %1 or later: CEP is the panel runtime built into each Adobe application.")
                       .arg(qs(needed));
    if (!running.isEmpty()) {
        text += QLatin1Char(' ') + tr("Here %1.").arg(running.join(QStringLiteral(", ")));
    }
    return text;
}

QString signatureLine(const SignatureReport& report, const std::vector<DebugModeState>& debugMode) {
    const QString signer = qs(report.signer);
    const QString until = withLocalDates(qs(report.notAfter));
    switch (report.status) {
        case SignatureStatus::Valid: {
            // Example: "Signature: valid, signed by X (self-signed, as is usual for extensions).
            // The certificate is valid until <local date>."
            QString text =
                signer.isEmpty() ? tr("Signature: valid") : tr("Signature: valid, signed by %1").arg(signer);
            if (report.selfSigned) {
                text += tr(" (self-signed, as is usual for extensions)");
            }
            if (!until.isEmpty()) {
                text += QStringLiteral(". ") + tr("The certificate is valid until %1").arg(until);
            }
            return text + QLatin1Char('.');
        }
        case SignatureStatus::Unsigned:
            return tr("Signature: unsigned. Hosts load an unsigned extension only with debug mode on; "
                      "debug mode is %1 (File > Debug Mode).")
                .arg(debugModeText(debugMode));
        case SignatureStatus::Expired:
            // The signer clause is dropped when the signer is unknown, and the date clause becomes
            // a plain "has run out" when no end date is known.
            return tr("Signature: expired%1; %2 and no timestamp vouches for it.")
                .arg(signer.isEmpty() ? QString() : tr(", signed by %1").arg(signer),
                     until.isEmpty() ? tr("the certificate has run out")
                                     : tr("the certificate ran out on %1").arg(until));
        default:
            // Any other status falls back to the one-word form with the signer.
            return tr("Signature: %1").arg(signatureText(report));
    }
}

QString packageSize(const fs::path& package) {
    std::error_code error;
    // The error_code overload reports a missing or unreadable file through error instead of
    // throwing; the empty result then leaves the size out of the Package line.
    const std::uintmax_t size = fs::file_size(package, error);
    if (error) {
        return {};
    }
    return QLocale().formattedDataSize(static_cast<qint64>(size));
}

}  // namespace

QString withLocalDates(const QString& text) {
    // Matches UTC times with an optional fraction of seconds; the date part alone is kept, in the
    // locale's long format.
    static const QRegularExpression iso(QStringLiteral(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z)"));
    QString result = text;
    QRegularExpressionMatch match;
    qsizetype from = 0;
    while ((match = iso.match(result, from)).hasMatch()) {
        const QDateTime time = QDateTime::fromString(match.captured(), Qt::ISODateWithMs);
        const QString local = time.isValid()
                                  ? QLocale().toString(time.toLocalTime().date(), QLocale::LongFormat)
                                  : match.captured();
        result.replace(match.capturedStart(), match.capturedLength(), local);
        // Scanning resumes after the inserted text, so a replacement is not matched again and an
        // unparsed match cannot loop forever.
        from = match.capturedStart() + local.size();
    }
    return result;
}

Scope rememberedScope() {
    // Any stored value but "user", including no value at all, gives System.
    return QSettings().value(QStringLiteral("install/scope")).toString() == QLatin1String("user")
               ? Scope::User
               : Scope::System;
}

void rememberScope(Scope scope) {
    QSettings().setValue(QStringLiteral("install/scope"),
                         scope == Scope::User ? QStringLiteral("user") : QStringLiteral("system"));
}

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

MessageBox::Request summaryRequest(const PackageCheck& check, const std::vector<DebugModeState>& debugMode) {
    const QString package = qs(check.package.filename().string());
    QStringList names;
    QStringList lines;
    for (const CheckedExtension& extension : check.extensions) {
        const Manifest& manifest = extension.planned.manifest;
        const QString name = qs(extension.planned.displayName());
        names.append(name);
        QStringList block;
        block.append(tr("%1 %2: %3").arg(name, qs(manifest.version), changeText(extension)));
        block.append(tr("Bundle ID: %1").arg(qs(manifest.bundleId)));
        block.append(tr("Goes into: %1").arg(qs(extension.planned.target.string())));
        // The hosts the load report names are passed along with the manifest's hosts, so hostLines
        // can cover both.
        std::vector<AdobeApp> named;
        for (const HostLoad& host : extension.loads.hosts) {
            named.push_back(host.host);
        }
        const QList<HostLine> hosts =
            hostLines(manifest.hosts, named, &extension.loads, HostTense::BeforeInstall);
        // Each host line, including its continuation lines, is indented by four spaces under the
        // heading.
        block.append(hosts.isEmpty()
                         ? tr("Where it loads: it names no host application.")
                         : tr("Where it loads:") + QStringLiteral("\n    ") +
                               joinedText(hosts).replace(QLatin1Char('\n'), QStringLiteral("\n    ")));
        if (!manifest.requiredRuntime.empty()) {
            block.append(cepText(extension));
        }
        lines.append(block.join(QLatin1Char('\n')));
    }
    for (const DescriptorApproval& approval : check.plan.approvals) {
        // What the package's descriptor says of itself, asked nowhere else.
        QStringList about;
        if (!approval.details.author.empty()) {
            about.append(tr("By %1").arg(qs(approval.details.author)));
        }
        if (!approval.details.description.empty()) {
            about.append(qs(approval.details.description));
        }
        if (!approval.details.licenseText.empty()) {
            about.append(tr("It comes with a license, which you are asked to accept next."));
        }
        // A descriptor that gives only a title adds no block.
        if (!about.isEmpty()) {
            lines.append(qs(approval.details.title) + QLatin1Char('\n') + about.join(QLatin1Char('\n')));
        }
    }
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
        lines.append(signatureLine(*check.signature, debugMode));
    }
    const QString size = packageSize(check.package);
    lines.append(size.isEmpty() ? tr("Package: %1").arg(package) : tr("Package: %1, %2").arg(package, size));
    QStringList warnings;
    QString risk;
    for (const Warning& warning : check.warnings) {
        // A risk is taken only when the check asks, from the first warning whose code has a risk
        // sentence.
        if (risk.isEmpty() && check.verdict == Verdict::Ask) {
            risk = riskOf(warning.code);
        }
        // Warnings that have their own lines or the headline are left out of the bulleted list.
        if (!isShownApart(warning)) {
            warnings.append(QStringLiteral("• ") + withLocalDates(qs(warning.message)));
        }
    }
    if (!warnings.isEmpty()) {
        lines.append(tr("Warnings:") + QLatin1Char('\n') + warnings.join(QLatin1Char('\n')));
    }

    // The single extension's name, or the package's file name when there are none or several.
    const QString subject = names.size() == 1 ? names.first() : package;
    const bool asking = check.verdict == Verdict::Ask;
    QString headline =
        asking ? tr("Check this before installing %1.").arg(subject) : tr("Install %1?").arg(subject);
    if (!risk.isEmpty()) {
        headline += QLatin1Char('\n') + risk;
    }
    // A question to decide is answered Cancel unless the user chooses otherwise.
    return {asking ? QMessageBox::Warning : QMessageBox::Information,
            tr("Install %1?").arg(subject),
            headline,
            tr("Install"),
            true,
            lines.join(QStringLiteral("\n\n")),
            asking};
}

MessageBox::Request refusalRequest(const PackageCheck& check) {
    const QString package = qs(check.package.filename().string());
    QStringList reasons;
    for (const std::string& reason : check.reasons()) {
        reasons.append(withLocalDates(qs(reason)));
    }
    // A package the install itself would refuse is told in the install's own words.
    if (!check.warnings.empty() && check.warnings.front().code == WarningCode::Refused) {
        // Uses the stored refusal when there is one; otherwise a NothingToInstall failure carrying
        // the first warning's message.
        const OutcomeText text = installFailedText(
            package, check.refusal
                         ? Outcome::from(*check.refusal)
                         : Outcome::failed(Cause::NothingToInstall, check.warnings.front().message));
        return {QMessageBox::Warning, tr("Installation failed"), text.text, tr("OK"), false,
                text.informative};
    }
    // Otherwise every reason, with its dates made local, separated by blank lines and followed by
    // the advice line.
    return {QMessageBox::Warning,
            tr("Installation refused"),
            tr("%1 was not installed.").arg(package),
            tr("OK"),
            false,
            reasons.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n") +
                tr("Hosts would refuse to load it, so nothing was changed. Ask its maker for a new copy.")};
}

// With a standing answer, the request is recorded instead of shown. A standing scope that differs
// from the asked one is consumed and returned with install false, so the caller checks again for
// that scope; the next ask then answers from the standing answer and the scope asked about. A
// standing scope equal to the asked one stays set.
InstallSummary::Answer InstallSummary::ask(QWidget* parent, const MessageBox::Request& request, Scope scope) {
    Standing& state = standing();
    if (state.answer) {
        state.shown.append(request);
        if (state.scope && *state.scope != scope) {
            const Scope chosen = *std::exchange(state.scope, std::nullopt);
            return {false, chosen};
        }
        return {*state.answer == MessageBox::Answer::Action, scope};
    }
    SummaryDialog dialog(parent, request, scope);
    const int result = dialog.exec();
    // exec blocks until the dialog closes; only the Install result installs, and the scope is
    // whatever the dialog ended on.
    return {result == SummaryDialog::Install, dialog.chosenScope()};
}

void InstallSummary::setStandingScope(Scope scope) {
    standing().scope = scope;
}

// The scope and the record are also reset, so each new standing answer starts with neither.
void InstallSummary::setStandingAnswer(std::optional<MessageBox::Answer> answer) {
    standing().answer = answer;
    standing().scope.reset();
    standing().shown.clear();
}

QList<MessageBox::Request> InstallSummary::takeShown() {
    QList<MessageBox::Request> shown;
    // The swap hands over the record and leaves it empty for the next requests.
    shown.swap(standing().shown);
    return shown;
}

}  // namespace plugwell
