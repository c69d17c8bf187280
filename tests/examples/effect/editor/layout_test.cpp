// The editor's layout over the sizes it may take: everything inside the window, nothing on top of
// anything else, and each control found where it is drawn.
#include "examples/effect/editor/editorlayout.h"

#include <gtest/gtest.h>

namespace {

using namespace Orvanne::Examples::Effect;

// Shared edges count as inside, so a part may reach right up to the window's border.
bool inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

// Strict comparisons let neighbours touch: spans 0 to 10 and 10 to 20 do not overlap, since 10 <
// 10 is false.
bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

TEST(EditorLayout, KeepsEveryControlInsideApartAndFindableAtEverySize) {
    for (const EditorSize size : {minimumEditorSize, defaultEditorSize, EditorSize{1600, 400}, EditorSize{400, 1200},
                                  EditorSize{100, 50}, maximumEditorSize}) {
        const EditorLayout layout(size);
        // The layout is judged against the clamped size, as a requested size outside the limits is
        // not the one it lays out for.
        const EditorSize shown = clampedEditorSize(size);
        EXPECT_EQ(shown, layout.size());
        const Rect window{0, 0, double(shown.width), double(shown.height)};
        const std::string trace = std::to_string(size.width) + "x" + std::to_string(size.height);
        EXPECT_TRUE(inside(layout.grip(), window)) << trace;
        for (std::size_t i = 0; i < editorControls.size(); ++i) {
            const ControlGeometry& c = layout.control(i);
            for (const Rect& part : {c.label, c.track, c.value, c.hit}) EXPECT_TRUE(inside(part, window)) << trace << " #" << i;
            EXPECT_FALSE(overlap(c.track, c.value)) << trace << " #" << i;
            EXPECT_FALSE(overlap(c.label, c.track)) << trace << " #" << i;
            EXPECT_FALSE(overlap(c.hit, layout.grip())) << trace << " #" << i;
            // Overlap is symmetric, so starting at i + 1 checks each pair once and never a control
            // against itself.
            for (std::size_t j = i + 1; j < editorControls.size(); ++j)
                EXPECT_FALSE(overlap(c.hit, layout.control(j).hit)) << trace << " #" << i << " #" << j;
            // The centre of the drawn track must lead back to the same index, which ties hit
            // testing to drawing; a meter must yield no index at all.
            const auto found = layout.controlAt(c.track.centreX(), c.track.centreY());
            if (editorControls[i].kind == ControlKind::meter) {
                EXPECT_FALSE(found) << trace << ": a meter takes no input";
            } else {
                EXPECT_EQ(found, i) << trace;
            }
        }
        // Measured from the clamped corner, two units in on both axes, because the grip has to
        // follow the size actually shown.
        EXPECT_TRUE(layout.onGrip(shown.width - 2, shown.height - 2)) << trace;
    }
}

} // namespace
