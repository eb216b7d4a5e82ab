#include "cli/Table.h"

#include <algorithm>

#include "cli/TerminalText.h"

namespace plugwell::cli {

namespace {

// Columns are measured in characters, not bytes, so that names with accents line up.
std::size_t displayWidth(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Cells come from packages and catalogues: line breaks would break the layout and escape
// sequences would drive the terminal, so every control character is shown escaped.
std::string oneLine(const std::string& text) {
    return terminalText(text);
}

}  // namespace

void printTable(std::ostream& out, const std::vector<std::string>& headings,
                const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(headings.size());
    for (std::size_t c = 0; c < headings.size(); ++c) {
        widths[c] = displayWidth(headings[c]);
        for (const auto& row : rows) {
            widths[c] = std::max(widths[c], displayWidth(oneLine(row[c])));
        }
    }
    const auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string cell = oneLine(cells[c]);
            line += cell;
            if (c + 1 < cells.size()) {
                line.append(widths[c] - displayWidth(cell) + 2, ' ');
            }
        }
        out << line << '\n';
    };
    printRow(headings);
    for (const auto& row : rows) {
        printRow(row);
    }
}

}  // namespace plugwell::cli
