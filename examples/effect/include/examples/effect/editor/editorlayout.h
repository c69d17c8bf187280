// EditorLayout: where the effect editor's controls sit for a window size, and what lies under a
// point. Pure geometry in window pixels, usable on any thread.
//
//     +--------------------------------------------------+
//     | Channel Effect               Bypass (==o)  Off   |   header: title, the Bypass toggle
//     |                                                  |
//     | Gain          [=========o---------]   -6.0 dB    |   one row per slider, then the meter
//     | Mix           [==============o----]    80 %      |
//     | Cutoff        [======o------------]  2.40 kHz    |
//     | Output Level  [#######............]  -12.0 dB    |
//     |                                              //  |   resize grip
//     +--------------------------------------------------+
#pragma once

#include "examples/effect/parameters.h"
#include "orvanne/types.h"

#include <array>
#include <cstddef>
#include <optional>

namespace Orvanne::Examples::Effect {

// Sizes of the editor window in pixels.
struct EditorSize {
    int32 width = 0;
    int32 height = 0;
    friend bool operator==(const EditorSize&, const EditorSize&) = default;
};

inline constexpr EditorSize defaultEditorSize{480, 300};
inline constexpr EditorSize minimumEditorSize{360, 240};
inline constexpr EditorSize maximumEditorSize{4096, 4096};

// A size brought into minimum..maximum.
EditorSize clampedEditorSize(EditorSize size);

enum class ControlKind { toggle, slider, meter };

struct EditorControl {
    std::size_t parameter; // position in the parameter table
    ControlKind kind;
};

// What the editor shows, the header's toggle first, then the rows top to bottom. Lookahead is
// not here: changing it needs a latency restart that only the main thread may ask for, and an
// editor edits from its own thread.
inline constexpr std::array<EditorControl, 5> editorControls{{
    {bypassIndex, ControlKind::toggle},
    {gainIndex, ControlKind::slider},
    {mixIndex, ControlKind::slider},
    {cutoffIndex, ControlKind::slider},
    {outputLevelIndex, ControlKind::meter},
}};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    double centreX() const { return x + width / 2; }
    double centreY() const { return y + height / 2; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
};

// One control's parts: its name, its track (slider, meter; the switch of the toggle), its value
// text and the area that takes the mouse.
struct ControlGeometry {
    Rect label;
    Rect track;
    Rect value;
    Rect hit;
};

class EditorLayout {
public:
    // The layout of a window of that size (clamped to the editor's limits).
    explicit EditorLayout(EditorSize size);

    EditorSize size() const { return windowSize; }
    Rect title() const { return titleRect; }
    Rect grip() const { return gripRect; }
    // control is a position in editorControls.
    const ControlGeometry& control(std::size_t control) const { return controls[control]; }

    // The position in editorControls of the interactive control under a point (meters take no
    // input), if any.
    std::optional<std::size_t> controlAt(double x, double y) const;
    bool onGrip(double x, double y) const { return gripRect.contains(x, y); }

private:
    EditorSize windowSize;
    Rect titleRect;
    Rect gripRect;
    std::array<ControlGeometry, editorControls.size()> controls;
};

} // namespace Orvanne::Examples::Effect
