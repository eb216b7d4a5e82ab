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

// Whether the user is shown the summary before the install: a question to decide, or anything to
// be told (an unsigned package is told too, with what debug mode is at).
bool needsSummary(const PackageCheck& check);

// The summary of a check as the dialog shows it: what goes where and what to know, in plain words.
MessageBox::Request summaryRequest(const PackageCheck& check, Scope scope,
                                   const std::vector<DebugModeState>& debugMode);

// Why a refused package was not installed, with nothing run.
MessageBox::Request refusalRequest(const PackageCheck& check);

// The one window-modal summary dialog before an install; true when the user chose Install.
// Tests set a standing answer: the dialog is then recorded, not shown.
class InstallSummary {
public:
    static bool ask(QWidget* parent, const MessageBox::Request& request);
    static void setStandingAnswer(std::optional<MessageBox::Answer> answer);
    static QList<MessageBox::Request> takeShown();
};

// "Shared folder (all users)" or "Your folder (only you)".
QString scopeText(ExtensionScope scope);
// One word and the signer: "valid (Example Inc)", "unsigned".
QString signatureText(const SignatureReport& report);

}  // namespace plugwell
