// EditorGestures: what the mouse does in the effect editor, apart from any window system.
//
//   - drag on a slider row: one edit gesture (beginEdit on the press, performEdit while moving,
//     endEdit on the release); the value follows the horizontal movement relative to where the
//     press started, a track's width for the whole range (a tenth of that when fine);
//   - click on the Bypass toggle: one gesture that flips it;
//   - wheel over a slider: one short gesture per notch, a hundredth of the range each;
//   - drag on the resize grip: the new size (clamped to the editor's limits) goes to
//     requestSize whenever it changes; the window itself changes only when the host applies it.
//
// [editor-thread] Every operation; one instance per editor window.
#pragma once

#include "examples/effect/editor/editorlayout.h"
#include "examples/effect/editor/sharedparameters.h"

#include <functional>
#include <optional>

namespace Orvanne::Examples::Effect {

class EditorGestures {
public:
    EditorGestures(SharedParameters& parameters, std::function<void(EditorSize)> requestSize);

    // Left button pressed at a window position.
    void press(const EditorLayout& layout, double x, double y);
    void motion(double x, double y, bool fine);
    void release();
    // notches > 0: up (larger values).
    void wheel(const EditorLayout& layout, double x, double y, int notches);
    // Ends an open gesture, so the host never keeps a parameter touched (closing while dragging).
    void cancel();

    // The position in editorControls being dragged, if any.
    std::optional<std::size_t> activeControl() const { return dragged; }

private:
    SharedParameters& parameters;
    std::function<void(EditorSize)> requestSize;

    std::optional<std::size_t> dragged;
    double startX = 0;
    double startY = 0;
    Mox::ParamValue startValue = 0;
    double trackWidth = 1;
    bool resizing = false;
    EditorSize startSize;
    EditorSize lastRequested;
};

} // namespace Orvanne::Examples::Effect
