// MockView: the editor view a mock controller creates (IPlugView), answering from ViewConfig and
// recording what it is given.
//
// Every call is logged as "view.<operation>". The frame of setPlugFrame is kept with one
// reference until it is replaced, cleared with null or the view is destroyed, so a test can play
// the plug-in asking to be resized: requestResize(rect). Destroying a view that is still attached
// (no detachFromParent), and an applySize called while another is running (the view is told two
// sizes at once), are noted in MockPlugin::violations().
#pragma once

#include "testsupport/mockconfig.h"
#include "testsupport/mockplugin.h"

#include "orvanne/plugview.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// One call of attachToParent.
struct AttachCall {
    void* parent = nullptr;
    std::string type;
    bool operator==(const AttachCall&) const = default;
};

class MockView final : public MockObject, public Orvanne::IPlugView {
public:
    MockView(std::shared_ptr<MockPlugin> plugin, ViewConfig config);

    // ---- inspection and driving [main-thread] ----
    using MockObject::referenceCount;
    bool isAttached() const;
    Orvanne::IPlugFrame* frame() const;
    // Every frame setPlugFrame received, null included, in order.
    std::vector<Orvanne::IPlugFrame*> frames() const;
    std::vector<std::string> platformTypesAsked() const;
    std::vector<AttachCall> attachCalls() const;
    std::vector<Orvanne::ViewRect> appliedSizes() const;
    Orvanne::ViewRect currentSize() const;
    // The plug-in asks its frame to be resized; resultFalse when it has no frame.
    Orvanne::ResultCode requestResize(Orvanne::ViewRect size);

    // ---- FUnknown ----
    Orvanne::ResultCode queryInterface(const Orvanne::TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;
    // ---- IPlugView ----
    Orvanne::ResultCode supportsPlatformType(const char* type) override;
    Orvanne::ResultCode attachToParent(void* parent, const char* type) override;
    Orvanne::ResultCode detachFromParent() override;
    Orvanne::ResultCode onWheel(float distance) override;
    Orvanne::ResultCode onKeyDown(char16_t key, int16 keyCode, int16 modifiers) override;
    Orvanne::ResultCode onKeyUp(char16_t key, int16 keyCode, int16 modifiers) override;
    Orvanne::ResultCode querySize(Orvanne::ViewRect* size) override;
    Orvanne::ResultCode applySize(Orvanne::ViewRect* newSize) override;
    Orvanne::ResultCode onFocus(Orvanne::TBool state) override;
    Orvanne::ResultCode setPlugFrame(Orvanne::IPlugFrame* frame) override;

private:
    ~MockView() override;
    void log(const char* operation) const;

    const ViewConfig config;
    mutable std::mutex mutex;
    bool attached = false;
    bool applyingSize = false;
    Orvanne::IPlugFrame* plugFrame = nullptr;
    Orvanne::ViewRect size;
    std::vector<Orvanne::IPlugFrame*> frameCalls;
    std::vector<std::string> typesAsked;
    std::vector<AttachCall> attaches;
    std::vector<Orvanne::ViewRect> applied;
};

} // namespace testsupport
