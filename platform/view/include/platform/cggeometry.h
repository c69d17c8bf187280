// Geometry of views: points, sizes and rectangles in logical units (double), origin at the top
// left, y growing downwards (as X11 has it).
#pragma once

namespace platform {

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;
    friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;
    friend bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
    friend bool operator==(const CGRect&, const CGRect&) = default;
};

using NSPoint = CGPoint;
using NSSize = CGSize;
using NSRect = CGRect;

inline constexpr NSRect NSZeroRect{};

inline constexpr NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return NSRect{{x, y}, {width, height}};
}
inline constexpr NSSize NSMakeSize(CGFloat width, CGFloat height) { return NSSize{width, height}; }

// Exact equality of origin and size.
inline constexpr bool NSEqualRects(const NSRect& a, const NSRect& b) { return a == b; }
inline constexpr bool CGRectEqualToRect(const CGRect& a, const CGRect& b) { return a == b; }

} // namespace platform
