#pragma once

#include <QString>

#include <string>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "catalogue/LoadModel.h"
#include "install/InstallPlan.h"
#include "install/Outcome.h"

namespace plugwell {

// What the window says about an outcome: plain words in the message, the system's own text after
// them in the smaller informative text.
struct OutcomeText {
    QString text;
    QString informative;
};

// An extension an install put in place, and whether each host it names will load it.
struct InstalledExtension {
    AdobeExtension extension;
    LoadVerdict loads;
};

// Names each installed extension with its version and where it will load, says why not elsewhere
// with the fix, and gives the next step (restart the host, then Window > Extensions) only where
// the panel will load. `installed` may be empty, for a package that only copies files. Warnings
// follow, each descriptor entry in `skipped` on a line of its own with why.
OutcomeText installSucceededText(const std::vector<InstalledExtension>& installed,
                                 const std::vector<Warning>& warnings = {},
                                 const std::vector<SkippedEntry>& skipped = {});
// An exception that escaped the engine, as an outcome: plain words chosen by its cause, its own text
// as details.
Outcome outcomeOfEscaped(const std::exception& error);
// Why `package` could not be installed: the engine's plain words, then the system's text as details.
OutcomeText installFailedText(const QString& package, const Outcome& outcome);

}  // namespace plugwell
