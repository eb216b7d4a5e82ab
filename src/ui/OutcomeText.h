#pragma once

#include <QString>

#include <string>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "install/InstallPlan.h"
#include "install/Outcome.h"

namespace plugwell {

// What the window says about an outcome: plain words in the message, the system's own text after
// them in the smaller informative text.
struct OutcomeText {
    QString text;
    QString informative;
};

// Names each installed extension with its version and the installed hosts it fits, and the next
// step: restart the host, then Window > Extensions. `extensions` are the records of what the
// install put in place (possibly none, for a package that only copies files). Warnings follow,
// each descriptor entry in `skipped` on a line of its own with why.
OutcomeText installSucceededText(const std::vector<AdobeExtension>& extensions,
                                 const std::vector<AdobeApp>& hosts,
                                 const std::vector<Warning>& warnings = {},
                                 const std::vector<SkippedEntry>& skipped = {});
// Why `package` could not be installed, in plain words, then the engine's message.
OutcomeText installFailedText(const QString& package, const std::string& message);
// A plain sentence for an engine or system message: what it means for the user and what to do.
QString plainReason(const std::string& message);

}  // namespace plugwell
