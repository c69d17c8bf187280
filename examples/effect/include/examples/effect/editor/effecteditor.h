// EffectEditor: the example effect's editor view, an X11 child window in the host's window.
//
// Sequence (every call from the host on the main thread):
//   1. the controller makes the view for "editor"; supportsPlatformType("NSView") is the only yes;
//   2. setPlugFrame(frame): the view keeps one reference to the frame until it is replaced,
//      cleared or the view goes;
//   3. attachToParent(parent, "NSView"): parent is the host's X window id as a pointer-sized
//      integer; the view opens its EditorWindow under it at the current size;
//   4. querySize answers the current size (480 x 300 at first); applySize and a resized parent
//      change it (never below 360 x 240); dragging the grip asks the frame for a new size
//      (resizeView, from the editor's thread) and the host answers with applySize;
//   5. detachFromParent (or the view's last release) closes the window before the host's goes.
// Edits go to the host from the editor's thread through SharedParameters.
#pragma once

#include "examples/effect/editor/editorwindow.h"
#include "examples/effect/editor/sharedparameters.h"
#include "orvanne/implements.h"
#include "orvanne/iptr.h"
#include "orvanne/plugview.h"

#include <memory>
#include <mutex>
#include <string>

namespace Orvanne::Examples::Effect {

class EffectEditor final : public Implements<IPlugView>, private EditorWindow::Delegate {
public:
    // A new view over parameters holding one reference for the caller. [main-thread]
    static IPlugView* create(std::shared_ptr<SharedParameters> parameters);

    // ---- IPlugView [main-thread]
    // resultOk for "NSView" only; null: resultInvalidArgument.
    ResultCode supportsPlatformType(const char* type) override;
    // Null parent: resultInvalidArgument; another type or attached already: resultFalse; no
    // display, or a parent that is no window: resultFalse with nothing left behind.
    ResultCode attachToParent(void* parent, const char* type) override;
    // Not attached: resultFalse.
    ResultCode detachFromParent() override;
    // The editor takes its input from its own window: resultFalse (not handled).
    ResultCode onWheel(float distance) override;
    ResultCode onKeyDown(char16_t key, int16 keyCode, int16 modifiers) override;
    ResultCode onKeyUp(char16_t key, int16 keyCode, int16 modifiers) override;
    // Null: resultInvalidArgument.
    ResultCode querySize(ViewRect* size) override;
    // Null or an empty rectangle: resultInvalidArgument; other sizes are clamped to the editor's
    // limits.
    ResultCode applySize(ViewRect* newSize) override;
    ResultCode onFocus(TBool state) override;
    ResultCode setPlugFrame(IPlugFrame* frame) override;

    // Test seam [main-thread]: the value text shown for a parameter (a position in the parameter
    // table) in the last frame drawn; "" when not attached, not drawn yet or not shown.
    std::string shownText(std::size_t parameter) const;

private:
    explicit EffectEditor(std::shared_ptr<SharedParameters> parameters);
    ~EffectEditor();

    // EditorWindow::Delegate [editor-thread]
    void requestSize(EditorSize size) override;

    const std::shared_ptr<SharedParameters> parameters;
    EditorSize size = defaultEditorSize; // the size while detached
    std::unique_ptr<EditorWindow> window;
    mutable std::mutex frameMutex; // the editor's thread reads the frame
    IPtr<IPlugFrame> frame;
};

} // namespace Orvanne::Examples::Effect
