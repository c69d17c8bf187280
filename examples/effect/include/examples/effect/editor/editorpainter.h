// paintEditor: draws the effect editor for one frame with cairo. Knows colours and shapes, no
// window system. [editor-thread]
#pragma once

#include "examples/effect/editor/editorlayout.h"

#include <array>
#include <optional>
#include <string>

typedef struct _cairo cairo_t;

namespace Orvanne::Examples::Effect {

// What one frame shows, per position in editorControls.
struct EditorFrame {
    std::array<double, editorControls.size()> values{};      // normalised
    std::array<std::string, editorControls.size()> texts{};  // the parameters' value texts
    std::optional<std::size_t> active;                       // being dragged
};

void paintEditor(cairo_t* cr, const EditorLayout& layout, const EditorFrame& frame);

} // namespace Orvanne::Examples::Effect
