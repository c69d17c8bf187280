/*
 * Converts between the platform's floating-point geometry and the plug-in's integer view
 * rectangles, passing every coordinate and extent through one of two clamps bounded by
 * maximumEditorExtent.
 */
#include "view/editorgeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Orvanne::Mox {
namespace {

double clampedSize(double size) {
    // std::clamp would hand NaN back, because each of its comparisons with NaN is false.
    if (std::isnan(size)) return 0;
    return std::clamp(size, 0.0, maximumEditorExtent);
}

double clampedPosition(double position) {
    if (std::isnan(position)) return 0;
    return std::clamp(position, -maximumEditorExtent, maximumEditorExtent);
}

} // namespace

platform::NSRect sanitizedFrame(platform::NSRect frame) {
    return platform::NSMakeRect(clampedPosition(frame.origin.x), clampedPosition(frame.origin.y),
                                clampedSize(frame.size.width), clampedSize(frame.size.height));
}

platform::NSSize sizeOfViewRect(const ViewRect& rect) {
    const auto extent = [](int32 from, int32 to) {
        // Widened before subtracting: from -2000000000 to 2000000000 is 4000000000, which
        // overflows int32. A reversed edge pair, 10 to 4, gives -6 and so 0.
        return clampedSize(static_cast<double>(static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from)));
    };
    return platform::NSMakeSize(extent(rect.left, rect.right), extent(rect.top, rect.bottom));
}

// The origin is always 0, 0, and fractions are dropped: a width of 100.9 becomes right = 100.
ViewRect viewRectOfSize(platform::NSSize size) {
    // Clamped first: a double out of int32's range must never be converted.
    return ViewRect{0, 0, static_cast<int32>(std::trunc(clampedSize(size.width))),
                    static_cast<int32>(std::trunc(clampedSize(size.height)))};
}

} // namespace Orvanne::Mox
