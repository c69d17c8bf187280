/*
 * Paints one frame of the editor with cairo: background, header, then each control by its kind,
 * and the grip last. Positions come from the layout, values and texts from the frame, and names
 * from the parameter table; nothing is kept between calls. The helpers share one cairo context, so
 * each sets the colour it needs instead of relying on what the one before left behind.
 */
#include "examples/effect/editor/editorpainter.h"

#include <cairo.h>

#include <algorithm>
#include <numbers>

namespace Orvanne::Examples::Effect {
namespace {

struct Colour {
    double r, g, b;
};

constexpr Colour background{0.114, 0.129, 0.149};
constexpr Colour header{0.149, 0.169, 0.192};
constexpr Colour rule{0.220, 0.247, 0.278};
constexpr Colour text{0.902, 0.914, 0.925};
constexpr Colour dimText{0.565, 0.604, 0.643};
constexpr Colour track{0.231, 0.259, 0.294};
constexpr Colour accent{0.310, 0.702, 0.749};
constexpr Colour bypassOn{0.878, 0.627, 0.251};
constexpr Colour meterLow{0.345, 0.749, 0.435};
constexpr Colour meterMid{0.914, 0.800, 0.278};
constexpr Colour meterHigh{0.878, 0.329, 0.298};

constexpr const char* fontFamily = "DejaVu Sans";

void setColour(cairo_t* cr, Colour c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    // Capped at half the shorter side, which turns a large radius into a pill shape: a 40 by 8 box
    // asked for radius 20 gets 4.
    radius = std::min({radius, r.width / 2, r.height / 2});
    const double pi = std::numbers::pi;
    // Without a new sub-path, cairo would draw a line from an earlier current point to the first
    // arc. The straight edges need no calls, since cairo_arc joins each arc to the end of the
    // previous one.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.right() - radius, r.y + radius, radius, -pi / 2, 0);
    cairo_arc(cr, r.right() - radius, r.bottom() - radius, radius, 0, pi / 2);
    cairo_arc(cr, r.x + radius, r.bottom() - radius, radius, pi / 2, pi);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

enum class Align { left, right };

// Text centred vertically in box.
void drawText(cairo_t* cr, const std::string& s, const Rect& box, Align align, double size, bool bold, Colour c) {
    cairo_select_font_face(cr, fontFamily, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents{};
    cairo_text_extents(cr, s.c_str(), &extents);
    const double x = align == Align::left ? box.x : box.right() - extents.x_advance;
    // y_bearing runs from the baseline to the top of the ink and is negative above it. With a
    // bearing of -10 and a height of 12 in a box centred on 26, the baseline lands on 26 - (-10 +
    // 6) = 30 and the ink covers 20 to 32.
    const double y = box.centreY() - (extents.y_bearing + extents.height / 2);
    setColour(cr, c);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
}

void drawToggle(cairo_t* cr, const ControlGeometry& g, bool on, const std::string& value) {
    drawText(cr, "Bypass", g.label, Align::right, 13, false, dimText);
    roundedRect(cr, g.track, g.track.height / 2);
    setColour(cr, on ? bypassOn : track);
    cairo_fill(cr);
    // Leaves 3 pixels around the knob: a switch 22 high gets a knob 16 across.
    const double knob = g.track.height - 6;
    const double knobX = on ? g.track.right() - 3 - knob : g.track.x + 3;
    cairo_arc(cr, knobX + knob / 2, g.track.centreY(), knob / 2, 0, 2 * std::numbers::pi);
    setColour(cr, text);
    cairo_fill(cr);
    drawText(cr, value, g.value, Align::right, 13, true, on ? bypassOn : dimText);
}

void drawSlider(cairo_t* cr, const ControlGeometry& g, const std::string& name, double value, const std::string& shown,
                bool active, bool bypassed) {
    // Bypass only greys the fill and the thumb's outline; the slider still shows its value.
    const Colour fill = bypassed ? dimText : accent;
    drawText(cr, name, g.label, Align::left, 13, false, text);
    roundedRect(cr, g.track, g.track.height / 2);
    setColour(cr, track);
    cairo_fill(cr);
    // Never narrower than the track is high, so the rounded end keeps its shape near zero: at
    // value 0.02 a track of 200 by 8 is filled for 8 pixels, not 4.
    const Rect filled{g.track.x, g.track.y, std::max(g.track.height, g.track.width * value), g.track.height};
    roundedRect(cr, filled, g.track.height / 2);
    setColour(cr, fill);
    cairo_fill(cr);
    const double thumbX = g.track.x + g.track.width * value;
    cairo_arc(cr, thumbX, g.track.centreY(), active ? 9 : 8, 0, 2 * std::numbers::pi);
    setColour(cr, text);
    // Keeps the circle as the current path, so that the stroke below can outline it.
    cairo_fill_preserve(cr);
    setColour(cr, fill);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    drawText(cr, shown, g.value, Align::right, 13, true, text);
}

void drawMeter(cairo_t* cr, const ControlGeometry& g, const std::string& name, double value, const std::string& shown) {
    drawText(cr, name, g.label, Align::left, 13, false, dimText);
    roundedRect(cr, g.track, 2);
    setColour(cr, track);
    cairo_fill(cr);
    // Spans the whole track and not just the filled part, so a given level has the same colour
    // whatever the meter shows; the fill reaches meterMid at three quarters of the width.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(g.track.x, 0, g.track.right(), 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0.0, meterLow.r, meterLow.g, meterLow.b);
    cairo_pattern_add_color_stop_rgb(gradient, 0.75, meterMid.r, meterMid.g, meterMid.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1.0, meterHigh.r, meterHigh.g, meterHigh.b);
    // At value 0 the width is 0, roundedRect reduces the radius to 0 as well, and the fill covers
    // nothing.
    roundedRect(cr, {g.track.x, g.track.y, g.track.width * std::clamp(value, 0.0, 1.0), g.track.height}, 2);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    // Drops only the reference held here; the context keeps its own for as long as the pattern is
    // its source.
    cairo_pattern_destroy(gradient);
    drawText(cr, shown, g.value, Align::right, 13, false, dimText);
}

void drawGrip(cairo_t* cr, const Rect& grip) {
    setColour(cr, dimText, 0.8);
    cairo_set_line_width(cr, 1.2);
    // Three parallel diagonals, 4, 8 and 12 pixels from the corner, collected in one path and
    // drawn by one stroke.
    for (double d = 4; d <= 12; d += 4) {
        cairo_move_to(cr, grip.right() - 3 - d, grip.bottom() - 3);
        cairo_line_to(cr, grip.right() - 3, grip.bottom() - 3 - d);
    }
    cairo_stroke(cr);
}

} // namespace

void paintEditor(cairo_t* cr, const EditorLayout& layout, const EditorFrame& frame) {
    const EditorSize size = layout.size();
    setColour(cr, background);
    cairo_paint(cr);
    const Rect title = layout.title();
    setColour(cr, header);
    // Only the height is taken from the title box, which starts at the margin; the strip itself
    // runs across the full width.
    cairo_rectangle(cr, 0, 0, size.width, title.height);
    cairo_fill(cr);
    setColour(cr, rule);
    cairo_rectangle(cr, 0, title.height, size.width, 1);
    cairo_fill(cr);
    drawText(cr, "Channel Effect", title, Align::left, 16, true, text);

    // Entry 0 is the toggle, as in the layout; its state also greys the sliders.
    const bool bypassed = frame.values[0] >= 0.5;
    for (std::size_t i = 0; i < editorControls.size(); ++i) {
        const ControlGeometry& g = layout.control(i);
        const std::string name = parameterTable()[editorControls[i].parameter].title;
        switch (editorControls[i].kind) {
        case ControlKind::toggle: drawToggle(cr, g, bypassed, frame.texts[i]); break;
        case ControlKind::slider:
            drawSlider(cr, g, name, frame.values[i], frame.texts[i], frame.active == i, bypassed);
            break;
        case ControlKind::meter: drawMeter(cr, g, name, frame.values[i], frame.texts[i]); break;
        }
    }
    drawGrip(cr, layout.grip());
}

} // namespace Orvanne::Examples::Effect
