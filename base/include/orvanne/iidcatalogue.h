// The catalogue of the 68 interface identifiers: name, unit, constant and static member.
#pragma once

#include "orvanne/fuid.h"

#include <array>
#include <cstddef>

namespace Orvanne {

struct IidCatalogueEntry {
    const char* name;       // fully qualified interface name
    const char* unit;       // "moxinitiids", "commoniids" or "coreiids"
    const uint8* constant;  // the 16-byte _iid constant
    const FUID* member;     // the interface's static iid member
};

inline constexpr std::size_t iidCatalogueSize = 68;

// Entries in unit order (moxinitiids, commoniids, coreiids), each unit in its own order.
const std::array<IidCatalogueEntry, iidCatalogueSize>& iidCatalogue();

} // namespace Orvanne
