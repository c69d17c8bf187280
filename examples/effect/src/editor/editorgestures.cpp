/*
 * Turns pointer presses, motion, releases and wheel notches into parameter edits and size
 * requests. A press flips a toggle at once, or starts a slider drag or a grip resize; motion then
 * works from what the press stored, and release ends it. A drag keeps its edit open from press to
 * release, while toggles and wheel steps open and close theirs in one call.
 */
#include "examples/effect/editor/editorgestures.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Orvanne::Examples::Effect {
namespace {

constexpr double wheelStep = 0.01;
constexpr double fineFactor = 0.1;

} // namespace

EditorGestures::EditorGestures(SharedParameters& parameters, std::function<void(EditorSize)> requestSize)
    : parameters(parameters), requestSize(std::move(requestSize)) {}

void EditorGestures::press(const EditorLayout& layout, double x, double y) {
    // Ends a drag whose release never arrived, so that its edit is closed before another one
    // opens.
    cancel();
    if (layout.onGrip(x, y)) {
        resizing = true;
        startX = x;
        startY = y;
        startSize = lastRequested = layout.size();
        return;
    }
    const auto control = layout.controlAt(x, y);
    if (!control) return;
    const std::size_t index = editorControls[*control].parameter;
    if (editorControls[*control].kind == ControlKind::toggle) {
        parameters.beginEdit(index);
        parameters.performEdit(index, parameters.value(index) >= 0.5 ? 0.0 : 1.0);
        parameters.endEdit(index);
        return;
    }
    dragged = control;
    startX = x;
    startValue = parameters.value(index);
    // At least 1, because motion divides by it.
    trackWidth = std::max(1.0, layout.control(*control).track.width);
    parameters.beginEdit(index);
}

void EditorGestures::motion(double x, double y, bool fine) {
    if (resizing) {
        const EditorSize wanted = clampedEditorSize({startSize.width + static_cast<int32>(std::lround(x - startX)),
                                                     startSize.height + static_cast<int32>(std::lround(y - startY))});
        // Motion that rounds or clamps to the size already asked for sends no new request.
        if (wanted == lastRequested) return;
        lastRequested = wanted;
        if (requestSize) requestSize(wanted);
        return;
    }
    if (!dragged) return;
    const std::size_t index = editorControls[*dragged].parameter;
    // Measured from the press, not from the last motion: on a 200-pixel track, 50 pixels to the
    // right add 0.25, or 0.025 when fine.
    const double delta = (x - startX) / trackWidth * (fine ? fineFactor : 1.0);
    const Mox::ParamValue next = std::clamp(startValue + delta, 0.0, 1.0);
    if (next != parameters.value(index)) parameters.performEdit(index, next);
}

void EditorGestures::release() {
    resizing = false;
    if (!dragged) return;
    const std::size_t index = editorControls[*dragged].parameter;
    dragged.reset();
    parameters.endEdit(index);
}

void EditorGestures::wheel(const EditorLayout& layout, double x, double y, int notches) {
    // A notch during a drag would open a second edit inside the one still open.
    if (dragged || resizing || notches == 0) return;
    const auto control = layout.controlAt(x, y);
    if (!control || editorControls[*control].kind != ControlKind::slider) return;
    const std::size_t index = editorControls[*control].parameter;
    const Mox::ParamValue next = std::clamp(parameters.value(index) + wheelStep * notches, 0.0, 1.0);
    parameters.beginEdit(index);
    parameters.performEdit(index, next);
    parameters.endEdit(index);
}

void EditorGestures::cancel() { release(); }

} // namespace Orvanne::Examples::Effect
