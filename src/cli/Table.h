#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace plugwell::cli {

// Prints rows as aligned columns under a heading row.
void printTable(std::ostream& out, const std::vector<std::string>& headings,
                const std::vector<std::vector<std::string>>& rows);

}  // namespace plugwell::cli
