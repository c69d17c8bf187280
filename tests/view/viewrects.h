// Comparing and printing plug-in rectangles and platform geometry in test expectations.
#pragma once

#include "orvanne/plugview.h"
#include "platform/cggeometry.h"

#include <ostream>

namespace Orvanne {

// Lives in the namespace of ViewRect so that argument-dependent lookup finds it, also when
// std::vector compares its elements.
inline bool operator==(const ViewRect& a, const ViewRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// GoogleTest finds PrintTo by argument-dependent lookup. The four edges print as (0, 0, 600, 400).
inline void PrintTo(const ViewRect& rect, std::ostream* out) {
    *out << "(" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << ")";
}

} // namespace Orvanne

namespace platform {

// Prints an origin and a size, as in (0, 0, 600 x 400), so it cannot be mistaken for four edges.
inline void PrintTo(const CGRect& rect, std::ostream* out) {
    *out << "(" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << " x " << rect.size.height
         << ")";
}

inline void PrintTo(const CGSize& size, std::ostream* out) { *out << size.width << " x " << size.height; }

} // namespace platform
