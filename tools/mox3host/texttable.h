// TextTable: rows of cells printed in aligned columns, for plain-text output a person reads.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Orvanne::Mox {

class TextTable {
public:
    enum class Align { left, right };

    // Columns in order, with their alignment; a row may have fewer cells than columns.
    explicit TextTable(std::vector<Align> columns) : alignment(std::move(columns)) {}

    void addRow(std::vector<std::string> cells) { rows.push_back(std::move(cells)); }
    bool empty() const { return rows.empty(); }

    // Every row on its own line, after indent, columns two spaces apart; trailing blanks trimmed.
    void print(std::ostream& out, const std::string& indent) const;

private:
    std::vector<Align> alignment;
    std::vector<std::vector<std::string>> rows;
};

} // namespace Orvanne::Mox
