#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plugwell {

// ASCII case folding: codes, tokens, file-name endings and captions are matched without case.
std::string toLower(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool endsWithIgnoringCase(std::string_view text, std::string_view ending);
bool startsWithIgnoringCase(std::string_view text, std::string_view start);
// Position of `needle` in `haystack` without regard to case; npos when absent.
std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle);

// The text without the white space (space, tab, line breaks, vertical tab, form feed) around it.
std::string trim(std::string_view text);
// Appends a code point as UTF-8.
void appendUtf8(std::string& text, char32_t codePoint);

// Length in bytes of the valid UTF-8 sequence that starts at `at`, or 0 when the bytes there are
// not valid UTF-8 (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// A JSON string literal of the text; invalid UTF-8 becomes U+FFFD so the output always parses.
std::string jsonQuoted(std::string_view text);

// A name as a Mac's case-insensitive disk (APFS, HFS+) compares it: canonically decomposed and
// case-folded in full, so the Kelvin sign meets "k", the long s "s", the ligature "st" meets "st"
// and a precomposed letter its decomposed form. Compatibility forms such as fullwidth letters
// stay apart, as they do on the disk. None when the text is not valid UTF-8.
std::optional<std::string> foldedForDisk(std::string_view text);

// Whether valid UTF-8 text holds a character HFS+ leaves out when it compares names (zero-width
// joiners, direction marks, the byte-order mark) and APFS keeps: such a name is one folder on one
// disk and another on the other.
bool holdsCharacterDisksIgnore(std::string_view text);

}  // namespace plugwell
