#pragma once

#include <QString>
#include <QStringList>

namespace plugwell {

class App;

// Drives the app through its main views and saves a PNG of each into `folder`: the main window
// with the first host selected, the about box, the information dialog and license window of each
// of `packages` (declined, so nothing is installed) and the "Wrong privileges" question. Returns
// the process exit status.
int runScreenshotScript(App& app, const QString& folder, const QStringList& packages = {});

}  // namespace plugwell
