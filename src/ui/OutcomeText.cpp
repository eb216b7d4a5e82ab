#include "ui/OutcomeText.h"

#include <QCoreApplication>
#include <QStringList>

#include "ui/HostFit.h"
#include "zip/ZipException.h"
#include "zip/Zlib.h"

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

// The archive reader's and zlib's own texts: each means a damaged package or not a package at all.
bool isArchiveDamage(const std::string& message) {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> made;
        for (int code = -208; code <= -200; ++code) {
            if (code != -202) {
                made.push_back(PKZip::FormatError(code));
            }
        }
        for (int code = -6; code <= 2; ++code) {
            if (code != 0 && code != -5) {
                made.emplace_back(zlib::zlibException(code).what());
            }
        }
        return made;
    }();
    for (const std::string& text : texts) {
        if (message.rfind(text, 0) == 0) {
            return true;
        }
    }
    return message.find("Additional info:") != std::string::npos ||
           message.find("larger than it claims") != std::string::npos;
}

bool contains(const std::string& message, const char* part) {
    return message.find(part) != std::string::npos;
}

}  // namespace

QString plainReason(const std::string& message) {
    if (isArchiveDamage(message)) {
        return tr(
            "The file is damaged or is not a ZXP package. If you downloaded it, download it again; "
            "otherwise ask its maker for a new copy.");
    }
    if (contains(message, "No space left")) {
        return tr("There is not enough free disk space. Free some space, then try again.");
    }
    if (contains(message, "does not exist or is not a file")) {
        return tr("The package file is no longer there. It may have been moved or deleted.");
    }
    if (contains(message, "shared extensions folder")) {
        return tr(
            "The shared CEP extensions folder is missing, so there is nowhere to install it. "
            "Installing a host application such as Photoshop creates it.");
    }
    if (contains(message, "installs nothing on this machine")) {
        return tr("None of the host applications the package is made for is installed here.");
    }
    if (contains(message, "Permission denied") || contains(message, "Operation not permitted") ||
        contains(message, "not allowed")) {
        return tr(
            "Plugwell was not allowed to change a folder it needed. Check that you are an administrator, "
            "then try again.");
    }
    if (contains(message, "relies on") || contains(message, "would leave") || contains(message, "outside")) {
        return tr("The package asks to put files where no extension belongs, so nothing was installed.");
    }
    return tr("Something went wrong while installing; nothing was changed.");
}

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
            QString::fromStdString(extension.Name.empty() ? extension.BundleId : extension.Name);
        const QString version = QString::fromStdString(extension.Version);
        QStringList fitting;
        for (const AdobeApp* host : fittingHosts(extension, hosts)) {
            const QString hostName = QString::fromStdString(host->Name);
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
        for (const HostApp& host : extension.HostApps) {
            declared.append(QString::fromStdString(host.AppCode.str()));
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
        if (warning.code == "skipped-entries" && !skipped.empty()) {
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

OutcomeText installFailedText(const QString& package, const std::string& message) {
    // The engine words its own failures plainly, naming the package, with the system's text in
    // parentheses at the end: show those words as they are rather than a guess from them.
    const std::string name = package.toStdString();
    if (!name.empty() && message.rfind(name + " ", 0) == 0) {
        const std::size_t open = message.rfind(" (");
        if (open != std::string::npos && message.back() == ')') {
            return {
                tr("%1 could not be installed.").arg(package),
                QString::fromStdString(message.substr(0, open)) + QStringLiteral("\n\n") +
                    tr("Details: %1")
                        .arg(QString::fromStdString(message.substr(open + 2, message.size() - open - 3)))};
        }
        return {tr("%1 could not be installed.").arg(package), QString::fromStdString(message)};
    }
    return {tr("%1 could not be installed.").arg(package),
            plainReason(message) + QStringLiteral("\n\n") +
                tr("Details: %1").arg(QString::fromStdString(message))};
}

}  // namespace plugwell
