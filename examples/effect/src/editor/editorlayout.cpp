/*
 * Computes where the parts of the editor sit for a window size, and finds the control under a
 * point. The constructor clamps the size, places the toggle in the header and shares the height
 * below it among the other controls. Entry i of controls belongs to entry i of editorControls, so
 * the toggle has to come first there.
 */
#include "examples/effect/editor/editorlayout.h"

#include <algorithm>

namespace Orvanne::Examples::Effect {
namespace {

constexpr double margin = 18;
constexpr double headerHeight = 52;
constexpr double footerHeight = 22; // keeps the last row clear of the grip
constexpr double labelWidth = 104;
constexpr double valueWidth = 86;
constexpr double gap = 12;
constexpr double trackHeight = 8;
constexpr double switchWidth = 42;
constexpr double switchHeight = 22;
constexpr double gripSize = 18;

} // namespace

EditorSize clampedEditorSize(EditorSize size) {
    return {std::clamp(size.width, minimumEditorSize.width, maximumEditorSize.width),
            std::clamp(size.height, minimumEditorSize.height, maximumEditorSize.height)};
}

EditorLayout::EditorLayout(EditorSize size) : windowSize(clampedEditorSize(size)) {
    const double width = windowSize.width;
    const double height = windowSize.height;
    titleRect = {margin, 0, width / 2 - margin, headerHeight};
    gripRect = {width - gripSize, height - gripSize, gripSize, gripSize};

    // Header, right to left: value text, switch, name.
    ControlGeometry& toggle = controls[0];
    toggle.value = {width - margin - 36, 0, 36, headerHeight};
    toggle.track = {toggle.value.x - 8 - switchWidth, (headerHeight - switchHeight) / 2, switchWidth, switchHeight};
    toggle.label = {toggle.track.x - 8 - 60, 0, 60, headerHeight};
    // One strip over label, switch and value, reaching 6 pixels above and below the switch.
    toggle.hit = {toggle.label.x, toggle.track.y - 6, width - margin - toggle.label.x, switchHeight + 12};

    // Rows share the height between header and footer.
    const std::size_t rows = editorControls.size() - 1;
    const double top = headerHeight + 8;
    // Five rows at a height of 332 would get (332 - 60 - 22) / 5 = 50 pixels each.
    const double pitch = (height - top - footerHeight) / static_cast<double>(rows);
    const double trackX = margin + labelWidth + gap;
    // At a width of 500 the track starts at 134 and gets 500 - 18 - 86 - 12 - 134 = 250 pixels.
    const double trackWidth = std::max(40.0, width - margin - valueWidth - gap - trackX);
    for (std::size_t row = 0; row < rows; ++row) {
        ControlGeometry& c = controls[row + 1];
        const double y = top + pitch * static_cast<double>(row);
        c.label = {margin, y, labelWidth, pitch};
        c.track = {trackX, y + (pitch - trackHeight) / 2, trackWidth, trackHeight};
        c.value = {trackX + trackWidth + gap, y, valueWidth, pitch};
        c.hit = {margin, y, width - 2 * margin, pitch};
    }
}

std::optional<std::size_t> EditorLayout::controlAt(double x, double y) const {
    for (std::size_t i = 0; i < editorControls.size(); ++i) {
        // Meters are passed over, so a press or wheel notch on one finds no control.
        if (editorControls[i].kind != ControlKind::meter && controls[i].hit.contains(x, y)) return i;
    }
    return std::nullopt;
}

} // namespace Orvanne::Examples::Effect
