#include "hosting/parameteridtable.h"

#include <algorithm>

namespace Orvanne::Mox {

void ParameterIdTable::reserve(int32 entries) {
    // At most half full keeps every probe short; at least two slots keep the arithmetic simple.
    size_t wanted = 2;
    int32 bits = 1;
    while (wanted < 2 * static_cast<size_t>(std::max(entries, 1))) {
        wanted *= 2;
        ++bits;
    }
    if (wanted != table.size()) {
        table.assign(wanted, Slot{});
        mask = wanted - 1;
        shift = 32 - bits;
        generation = 1;
        return;
    }
    clear();
}

void ParameterIdTable::restartGenerations() {
    std::fill(table.begin(), table.end(), Slot{});
    generation = 1;
}

} // namespace Orvanne::Mox
