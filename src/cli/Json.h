#pragma once

#include <string>
#include <string_view>

namespace plugwell::json {

// A JSON string literal; invalid UTF-8 becomes U+FFFD so the output always parses.
std::string quote(std::string_view text);

}  // namespace plugwell::json
