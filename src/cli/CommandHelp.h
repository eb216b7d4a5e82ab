#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plugwell::cli {

// The whole page: every command's usage, the options and the exit statuses (--help).
std::string_view usageText();

// One command's usage, what it does, its options and an example (help COMMAND, COMMAND --help);
// empty for a name that is no command.
std::string_view commandHelp(std::string_view command);

// The name in `names` closest to a mistyped `word` (a letter or two off, or its beginning), or
// empty when none is close enough to suggest.
std::string closestName(std::string_view word, const std::vector<std::string>& names);

}  // namespace plugwell::cli
