// ComponentHelper: the wrapper's component handler, through which the plug-in's edit controller
// reports edits and restart requests. Embedded in the wrapper and never freed through release.
#pragma once

#include "orvanne/mox/editcontroller.h"
#include "wrapper/forwardedcalls.h"

namespace Orvanne::Mox {

class AUv3Wrapper;

class ComponentHelper : public IComponentHandler {
public:
    ComponentHelper() = default;
    virtual ~ComponentHelper() = default;

    // Answers FUnknown and IComponentHandler. [any-thread]
    ResultCode queryInterface(const TUID iid, void** obj) override;
    // Not counted: the wrapper owns this object. Both answer 100. [any-thread]
    uint32 addRef() override { return 100; }
    uint32 release() override { return 100; }

    // Forwarded to the wrapper's parameter bridge; resultOk, and nothing, once it is going.
    // [any-thread; performEdit also on the render thread]
    ResultCode beginEdit(ParameterId id) override;
    ResultCode performEdit(ParameterId id, ParamValue value) override;
    ResultCode endEdit(ParameterId id) override;
    // Values 0x04, latency 0x08, titles 0x10, note expression 0x40; other bits are ignored.
    // [any-thread]
    ResultCode restartComponent(int32 flags) override;

    // The owning wrapper, opened by its initialiser and closed first thing by its destructor.
    ForwardedCalls calls;
};

} // namespace Orvanne::Mox
