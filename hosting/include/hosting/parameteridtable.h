// ParameterIdTable: the position of each parameter identifier within one processing block, so
// that finding a parameter's queue costs one hash and a short probe instead of a search.
//
// Open addressing with linear probing over a power-of-two number of slots, never more than half
// of them taken. clear() costs nothing per slot: every slot remembers the block (generation) it
// was written in, and a slot of an earlier block counts as free.
#pragma once

#include "orvanne/mox/moxtypes.h"

#include <cstddef>

#include <vector>

namespace Orvanne::Mox {

class ParameterIdTable {
public:
    // Answered by find for an identifier that is not in the table.
    static constexpr int32 notFound = -1;

    // Room for at least entries identifiers; forgets every entry. Allocates unless the room is
    // already there. [not the render thread, unless the block outgrows the room]
    void reserve(int32 entries);
    // Identifiers the table holds before it must be reserved larger. [any-thread]
    int32 capacity() const { return static_cast<int32>(table.size() / 2); }
    // Forgets every entry. Never allocates. [render-thread]
    void clear() {
        if (++generation == 0) restartGenerations();
    }
    // The position recorded for id, or notFound. Never allocates. [render-thread]
    int32 find(ParameterId id) const;
    // Records id at position. id must not be in the table yet, and fewer than capacity()
    // identifiers may be. Never allocates. [render-thread]
    void insert(ParameterId id, int32 position);

private:
    // Once in four billion blocks the stamps run out: start them again from a clean table.
    void restartGenerations();

    struct Slot {
        ParameterId id;
        int32 position;
        uint32 generation; // the block that wrote the slot; 0 is never a current block
    };

    // Fibonacci hashing: the top bits of the product, so identifiers that differ only in their
    // high bits spread as well as consecutive ones.
    size_t home(ParameterId id) const { return static_cast<uint32>(id * 2654435769u) >> shift; }

    std::vector<Slot> table; // not "slots": Qt defines that word as a macro
    size_t mask = 0;
    int32 shift = 32;
    uint32 generation = 1;
};

// ================================ implementation: the per-change operations, inline

inline int32 ParameterIdTable::find(ParameterId id) const {
    if (table.empty()) return notFound;
    for (size_t slot = home(id);; slot = (slot + 1) & mask) {
        const Slot& entry = table[slot];
        if (entry.generation != generation) return notFound;
        if (entry.id == id) return entry.position;
    }
}

inline void ParameterIdTable::insert(ParameterId id, int32 position) {
    size_t slot = home(id);
    while (table[slot].generation == generation) slot = (slot + 1) & mask;
    table[slot] = Slot{id, position, generation};
}

} // namespace Orvanne::Mox
