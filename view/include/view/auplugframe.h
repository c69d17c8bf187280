// AUPlugFrame: the IPlugFrame the editor view controller hands to the plug-in's editor view, so
// that the editor can ask to be resized.
//
// The frame does not own what it resizes: its resize function refers to the controller weakly,
// and the controller empties the frame when it takes the editor down. A plug-in may keep the
// frame (it holds a reference) and call it later: it then answers resultFalse.
#pragma once

#include "orvanne/plugview.h"

#include <functional>
#include <mutex>

namespace Orvanne {

class AUPlugFrame : public IPlugFrame {
public:
    // Receives the rectangle the plug-in asked for. Runs on the main thread.
    using ResizeFunction = std::function<void(ViewRect* newSize)>;

    // One reference, owned by the creator.
    explicit AUPlugFrame(ResizeFunction resize);
    virtual ~AUPlugFrame();

    // ---- FUnknown [any-thread] ----
    // Answers IPlugFrame and FUnknown; anything else resultNoInterface with null stored.
    ResultCode queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    // Destroys the frame, resize function included, when the count reaches 0.
    uint32 release() override;

    // ---- IPlugFrame ----
    // [any-thread] The view argument is not looked at. resultInvalidArgument for a null
    // rectangle; resultFalse once the frame is emptied. On the main thread the resize function runs
    // before this returns (resultOk); from another thread the request is handed to the main queue
    // and this returns resultOk at once, without waiting (a frame emptied meanwhile drops it).
    ResultCode resizeView(IPlugView* view, ViewRect* newSize) override;

    // [any-thread] Forgets the resize function: later requests answer resultFalse, and requests
    // handed to the main queue before are dropped. A resize already running finishes.
    void clear();
    // [any-thread] Whether the frame still has a resize function.
    bool isEmpty() const;

    int32 __funknownRefCount = 1;

private:
    // [main-thread] Runs the resize function, if there still is one; false when there is not.
    bool resizeNow(ViewRect newSize);

    mutable std::mutex mutex;
    ResizeFunction resizeFunction;
};

} // namespace Orvanne
