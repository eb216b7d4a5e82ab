/*
 * Thin wrapper over the platform text helper's JSON quoting.
 */
#include "cli/Json.h"

#include "platform/Text.h"

namespace plugwell::json {

std::string quote(std::string_view text) {
    return jsonQuoted(text);
}

}  // namespace plugwell::json
