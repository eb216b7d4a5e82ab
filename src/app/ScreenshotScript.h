#pragma once

#include <QString>

namespace plugwell {

class App;

// Drives the app through its main views and saves a PNG of each into `folder`: the main window
// with the first host selected, the about box and the "Wrong privileges" question. Returns the
// process exit status.
int runScreenshotScript(App& app, const QString& folder);

}  // namespace plugwell
