// IConnectionPoint: joins a processing component and its edit controller so they exchange messages.
#pragma once

#include "orvanne/funknown.h"

namespace Orvanne::Mox {

extern const TUID IConnectionPoint_iid;

class IMessage;

// [main-thread]
class IConnectionPoint : public FUnknown {
public:
    // 4
    virtual ResultCode connectTo(IConnectionPoint* other) = 0;
    // 5
    virtual ResultCode disconnectFrom(IConnectionPoint* other) = 0;
    // 6: a message from the connected side (made with IHostApplication::createInstance).
    virtual ResultCode notify(IMessage* message) = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox
