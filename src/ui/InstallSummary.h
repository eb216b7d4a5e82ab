#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "install/PackageCheck.h"
#include "platform/PlayerDebugMode.h"
#include "ui/MessageBox.h"

class QWidget;

namespace plugwell {

// The summary of a check as the dialog shows it, before every install: what the package is, what
// changes, where it goes and loads, its signature and size, and what to know, in plain words. A
// question to decide puts Cancel first and says in one sentence what the user risks.
MessageBox::Request summaryRequest(const PackageCheck& check, const std::vector<DebugModeState>& debugMode);

// Why a refused package was not installed, with nothing run.
MessageBox::Request refusalRequest(const PackageCheck& check);

// The one window-modal summary dialog before an install (ui/SummaryDialog), with the scope the
// package was checked for chosen. Tests set a standing answer: the dialog is then recorded, not shown.
class InstallSummary {
public:
    struct Answer {
        bool install = false;
        // The scope the user chose; another than the one asked about means: check again for it.
        Scope scope = Scope::System;
    };
    static Answer ask(QWidget* parent, const MessageBox::Request& request, Scope scope);
    static void setStandingAnswer(std::optional<MessageBox::Answer> answer);
    // The next standing answer chooses this scope first, as clicking it in the dialog would.
    static void setStandingScope(Scope scope);
    static QList<MessageBox::Request> takeShown();
};

// The scope installs go to, as last chosen in the summary or under File > Install For; all users
// until one is chosen.
Scope rememberedScope();
void rememberScope(Scope scope);

// ISO 8601 times in a text ("2025-07-31T19:33:01Z") as dates in the user's locale.
QString withLocalDates(const QString& text);

// "Shared folder (all users)" or "Your folder (only you)".
QString scopeText(ExtensionScope scope);
// One word and the signer: "valid (Example Inc)", "unsigned".
QString signatureText(const SignatureReport& report);

}  // namespace plugwell
