// The plug-in's editor view and the host's frame around it.
//
// Sequence: the host asks the edit controller for a view ("editor"), checks the platform type,
// gives the view its frame (setPlugFrame), attaches it to a parent view (attachToParent), reads its
// size (querySize) and later passes new sizes (applySize); the view may ask to be resized through
// IPlugFrame::resizeView. Teardown: setPlugFrame(null), detachFromParent, release.
#pragma once

#include "orvanne/funknown.h"

namespace Orvanne {

extern const TUID IPlugView_iid;
extern const TUID IPlugFrame_iid;
extern const TUID IPlugViewContentScaleSupport_iid;

// A rectangle in view coordinates; width = right - left, height = bottom - top.
struct ViewRect {
    int32 left = 0;
    int32 top = 0;
    int32 right = 0;
    int32 bottom = 0;

    int32 width() const { return right - left; }
    int32 height() const { return bottom - top; }
};
static_assert(sizeof(ViewRect) == 16);

class IPlugFrame;

// [main-thread]
class IPlugView : public FUnknown {
public:
    // 4: resultOk when the view can attach to a parent of that platform type.
    virtual ResultCode supportsPlatformType(const char* type) = 0;
    // 5: parent is the platform's view handle.
    virtual ResultCode attachToParent(void* parent, const char* type) = 0;
    // 6
    virtual ResultCode detachFromParent() = 0;
    // 7
    virtual ResultCode onWheel(float distance) = 0;
    // 8
    virtual ResultCode onKeyDown(char16_t key, int16 keyCode, int16 modifiers) = 0;
    // 9
    virtual ResultCode onKeyUp(char16_t key, int16 keyCode, int16 modifiers) = 0;
    // 10
    virtual ResultCode querySize(ViewRect* size) = 0;
    // 11
    virtual ResultCode applySize(ViewRect* newSize) = 0;
    // 12
    virtual ResultCode onFocus(TBool state) = 0;
    // 13: frame may be null (detaching).
    virtual ResultCode setPlugFrame(IPlugFrame* frame) = 0;

    static const FUID iid;
};

// Implemented by the host. [main-thread]
class IPlugFrame : public FUnknown {
public:
    // 4: the view asks to be resized to newSize.
    virtual ResultCode resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static const FUID iid;
};

// A view that follows the host's content scale.
class IPlugViewContentScaleSupport : public FUnknown {
public:
    // 4
    virtual ResultCode setContentScaleFactor(float factor) = 0;

    static const FUID iid;
};

} // namespace Orvanne
