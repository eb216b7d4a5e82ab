#pragma once

#include <string>
#include <string_view>

namespace plugwell::cli {

// Text from a package, a manifest or a catalogue made safe to print on a terminal: control
// characters (C0, DEL, C1), the marks that reorder text on screen, and bytes that are not UTF-8
// are shown as visible escapes ("\x1b", "\u202e") instead of reaching the terminal.
std::string terminalText(std::string_view text);

}  // namespace plugwell::cli
