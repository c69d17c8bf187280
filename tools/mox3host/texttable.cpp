/*
 * Prints rows as aligned text in two passes: the first finds the widest cell of each column, the
 * second pads to it. Cells beyond the declared columns are left out.
 */
#include "texttable.h"

#include <algorithm>

namespace Orvanne::Mox {
namespace {

// Characters on screen: UTF-8 continuation bytes take no column.
std::size_t displayWidth(const std::string& text) {
    // An é is stored as 0xC3 0xA9 and counts once.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

void TextTable::print(std::ostream& out, const std::string& indent) const {
    std::vector<std::size_t> widths(alignment.size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], displayWidth(row[c]));
    for (const auto& row : rows) {
        std::string line = indent;
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
            const std::string padding(widths[c] - displayWidth(row[c]), ' ');
            if (c > 0) line += "  ";
            line += alignment[c] == Align::right ? padding + row[c] : row[c] + padding;
        }
        // On a line of blanks the search gives npos, and npos + 1 is 0, so the whole line is
        // erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    }
}

} // namespace Orvanne::Mox
