#include "view/auplugframe.h"

#include "orvanne/iptr.h"
#include "platform/dispatch.h"
#include "platform/mainthread.h"

#include <utility>

namespace Orvanne {

AUPlugFrame::AUPlugFrame(ResizeFunction resize) : resizeFunction(std::move(resize)) {}

AUPlugFrame::~AUPlugFrame() = default;

ResultCode AUPlugFrame::queryInterface(const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    if (iidEqual(iid, FUnknown::iid.data) || iidEqual(iid, IPlugFrame::iid.data))
        return answerInterface(static_cast<IPlugFrame*>(this), obj);
    *obj = nullptr;
    return resultNoInterface;
}

uint32 AUPlugFrame::addRef() { return static_cast<uint32>(FUnknownPrivate::atomicAdd(__funknownRefCount, 1)); }

uint32 AUPlugFrame::release() { return releaseCounted(this, __funknownRefCount); }

ResultCode AUPlugFrame::resizeView(IPlugView*, ViewRect* newSize) {
    if (!newSize) return resultInvalidArgument;
    if (platform::isMainThread()) return resizeNow(*newSize) ? resultOk : resultFalse;
    if (isEmpty()) return resultFalse;
    // Views belong to the main thread. The task holds the frame, not the controller: a controller
    // that goes meanwhile has emptied the frame.
    platform::dispatch_async(platform::dispatch_get_main_queue(),
                             [frame = IPtr<AUPlugFrame>::shared(this), size = *newSize] { frame->resizeNow(size); });
    return resultOk;
}

bool AUPlugFrame::resizeNow(ViewRect newSize) {
    ResizeFunction resize;
    {
        std::lock_guard lock(mutex);
        resize = resizeFunction;
    }
    // Called without the lock: the resize reaches the plug-in (applySize), which may ask again.
    if (!resize) return false;
    resize(&newSize);
    return true;
}

void AUPlugFrame::clear() {
    ResizeFunction forgotten;
    std::lock_guard lock(mutex);
    forgotten = std::exchange(resizeFunction, nullptr);
}

bool AUPlugFrame::isEmpty() const {
    std::lock_guard lock(mutex);
    return !resizeFunction;
}

} // namespace Orvanne
