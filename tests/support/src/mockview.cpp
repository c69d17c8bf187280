/*
 * Acts as a plug-in's editor view: it records the host's calls, answers them with the results set
 * in its ViewConfig, and reports wrong call orders to the owning plug-in as violations. A view
 * registers with its owner on construction and unregisters on destruction, by which time the host
 * should have detached it. Requests also go the other way, from requestResize() to the host's
 * frame. One mutex guards the recorded calls, the attached flag, the frame and the size, and it is
 * not held during resizeView() or the onApplySize callback, so both may call back into the view.
 */
#include "testsupport/mockview.h"

#include "mockinternals.h"

#include "orvanne/implements.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace testsupport {

using namespace Orvanne;

// The parameter hides the member of the same name and has been moved from, so the size is read
// through this->config. That needs config to be declared before size in the class.
MockView::MockView(std::shared_ptr<MockPlugin> plugin, ViewConfig config)
    : MockObject(std::move(plugin)), config(std::move(config)), size(this->config.size) {
    owner->registerView(this);
}

MockView::~MockView() {
    owner->unregisterView(this);
    if (attached) owner->noteViolation("view destroyed while attached (no detachFromParent)");
    internal::keep(plugFrame, static_cast<IPlugFrame*>(nullptr));
}

void MockView::log(const char* operation) const { owner->log().record("view", operation); }

// ---- inspection and driving ----

bool MockView::isAttached() const {
    std::lock_guard lock(mutex);
    return attached;
}

IPlugFrame* MockView::frame() const {
    std::lock_guard lock(mutex);
    return plugFrame;
}

// Includes null and refused frames, in call order. The list holds no references, so its pointers
// are for comparing, not for calling.
std::vector<IPlugFrame*> MockView::frames() const {
    std::lock_guard lock(mutex);
    return frameCalls;
}

std::vector<std::string> MockView::platformTypesAsked() const {
    std::lock_guard lock(mutex);
    return typesAsked;
}

std::vector<AttachCall> MockView::attachCalls() const {
    std::lock_guard lock(mutex);
    return attaches;
}

std::vector<ViewRect> MockView::appliedSizes() const {
    std::lock_guard lock(mutex);
    return applied;
}

ViewRect MockView::currentSize() const {
    std::lock_guard lock(mutex);
    return size;
}

// The view's own size stays as it is here; it changes when the host answers through applySize().
// The frame receives the address of a local copy, valid during the call.
ResultCode MockView::requestResize(ViewRect newSize) {
    IPlugFrame* target = frame();
    if (!target) return resultFalse;
    // Hold the frame for the call: the host may replace it while resizing.
    target->addRef();
    const ResultCode result = target->resizeView(this, &newSize);
    target->release();
    return result;
}

// ---- FUnknown ----

ResultCode MockView::queryInterface(const TUID iid, void** obj) {
    return answerQuery("view", iid, obj, [&] { return answerFirstOf<IPlugView>(this, iid, obj); });
}

uint32 MockView::addRef() { return countUp(); }

uint32 MockView::release() { return countDown(); }

// ---- IPlugView ----

ResultCode MockView::supportsPlatformType(const char* type) {
    log("supportsPlatformType");
    std::lock_guard lock(mutex);
    // Recorded before the null check, so a refused null request shows up too, under a text that
    // stands in for the null pointer.
    typesAsked.push_back(type ? type : "(null)");
    if (!type) return resultInvalidArgument;
    const bool known = std::find(config.platformTypes.begin(), config.platformTypes.end(), type) !=
                       config.platformTypes.end();
    return known ? resultOk : resultFalse;
}

// The attempt is recorded before it can fail. A second attach is noted as a violation but still
// gets the configured outcome, and a throw leaves the attached flag as it was.
ResultCode MockView::attachToParent(void* parent, const char* type) {
    log("attachToParent");
    std::lock_guard lock(mutex);
    attaches.push_back({parent, type ? type : "(null)"});
    if (attached) owner->noteViolation("view attachToParent while attached");
    if (config.attachThrows) throw std::runtime_error("the mock editor cannot attach");
    if (config.attachResult == resultOk) attached = true;
    return config.attachResult;
}

ResultCode MockView::detachFromParent() {
    log("detachFromParent");
    std::lock_guard lock(mutex);
    // Cleared whatever result is configured, so a detach that reports failure does not count as a
    // missing one in the destructor.
    attached = false;
    return config.detachResult;
}

ResultCode MockView::onWheel(float) {
    log("onWheel");
    return resultFalse;
}

ResultCode MockView::onKeyDown(char16_t, int16, int16) {
    log("onKeyDown");
    return resultFalse;
}

ResultCode MockView::onKeyUp(char16_t, int16, int16) {
    log("onKeyUp");
    return resultFalse;
}

ResultCode MockView::querySize(ViewRect* out) {
    log("querySize");
    if (!out) return resultInvalidArgument;
    std::lock_guard lock(mutex);
    if (config.querySizeResult != resultOk) return config.querySizeResult;
    *out = size;
    return resultOk;
}

ResultCode MockView::applySize(ViewRect* newSize) {
    log("applySize");
    if (!newSize) return resultInvalidArgument;
    const ViewRect given = *newSize;
    {
        // The lock ends with this block because the callback receives the view and may call
        // methods that lock the mutex, such as currentSize(), which still gives the old size at
        // that point.
        std::lock_guard lock(mutex);
        applied.push_back(given);
        if (applyingSize) owner->noteViolation("view applySize while applySize runs");
        applyingSize = true;
    }
    if (config.onApplySize) config.onApplySize(*this, given);
    std::lock_guard lock(mutex);
    applyingSize = false;
    // A size that is refused or not adopted appears in appliedSizes() but not in currentSize().
    if (config.applySizeResult == resultOk && config.applySizeAdopts) size = given;
    return config.applySizeResult;
}

ResultCode MockView::onFocus(TBool) {
    log("onFocus");
    return resultOk;
}

ResultCode MockView::setPlugFrame(IPlugFrame* newFrame) {
    log("setPlugFrame");
    std::unique_lock lock(mutex);
    frameCalls.push_back(newFrame);
    if (config.setPlugFrameResult != resultOk) return config.setPlugFrameResult;
    // The new frame is referenced before the old one is released, so setting the same frame again
    // cannot drop its count to zero in between.
    if (newFrame) newFrame->addRef();
    IPlugFrame* old = std::exchange(plugFrame, newFrame);
    // Releasing the old frame runs host code, which may call back into this view, so the lock is
    // given up first.
    lock.unlock();
    if (old) old->release();
    return resultOk;
}

} // namespace testsupport
