#pragma once

class QDialog;

namespace plugwell {

// A sheet of its parent window on macOS; elsewhere a resizable dialog with close, minimize and
// maximize buttons that blocks only its parent window. Closing it discards it.
void makeSheet(QDialog& dialog);

}  // namespace plugwell
