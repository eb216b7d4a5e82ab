#pragma once

class QDialog;
class QWidget;

namespace plugwell {

// A sheet of its parent window on macOS; elsewhere a resizable dialog with close, minimize and
// maximize buttons that blocks only its parent window. Closing it discards it.
void makeSheet(QDialog& dialog);

// Moves a dialog about to be shown over the middle of its parent window. Qt places a dialog from
// its size before its layout has settled, so message boxes and sheets ended up off centre.
void centreOnParent(QWidget& dialog);

}  // namespace plugwell
