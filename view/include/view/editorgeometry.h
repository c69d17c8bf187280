// Sizes between the platform's views (doubles) and the plug-in's ViewRect (32-bit integers).
//
// Whatever a host or a plug-in passes, what crosses becomes a defined value: NaN and negative
// sizes become 0, sizes above maximumEditorExtent become that, positions stay within
// ±maximumEditorExtent (NaN 0), and differences of plug-in coordinates are taken without overflow.
#pragma once

#include "orvanne/plugview.h"
#include "platform/cggeometry.h"

namespace Orvanne::Mox {

// The largest width, height or position an editor gets: X11 keeps window geometry in 16 bits.
inline constexpr double maximumEditorExtent = 32767;

// frame with its origin and size clamped as above (fractions kept). [any-thread]
platform::NSRect sanitizedFrame(platform::NSRect frame);

// The size of a plug-in rectangle (right - left, bottom - top), clamped as above. [any-thread]
platform::NSSize sizeOfViewRect(const ViewRect& rect);

// ViewRect (0, 0, width, height) of a size, each truncated toward zero after clamping.
// [any-thread]
ViewRect viewRectOfSize(platform::NSSize size);

} // namespace Orvanne::Mox
