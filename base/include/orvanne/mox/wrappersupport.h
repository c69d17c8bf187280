// Interfaces a wrapper's host context answers, so a plug-in can tell which wrapper runs it.
#pragma once

#include "orvanne/funknown.h"

namespace Orvanne::Mox {

extern const TUID IMox3ToMox2Wrapper_iid;
extern const TUID IMox3ToAUWrapper_iid;
extern const TUID IMox3ToAAXWrapper_iid;
extern const TUID IMox3WrapperMPESupport_iid;

// Answered by the host context of an audio-unit wrapper; no operations of its own.
class IMox3ToAUWrapper : public FUnknown {
public:
    static const FUID iid;
};

class IMox3ToMox2Wrapper : public FUnknown {
public:
    static const FUID iid;
};

class IMox3ToAAXWrapper : public FUnknown {
public:
    static const FUID iid;
};

// MPE input handling of the wrapper. [any-thread]
class IMox3WrapperMPESupport : public FUnknown {
public:
    // 4
    virtual ResultCode enableMPEInputProcessing(TBool state) = 0;
    // 5: MIDI channels 0..15.
    virtual ResultCode setMPEInputDeviceSettings(int32 masterChannel, int32 memberBeginChannel,
                                                 int32 memberEndChannel) = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox
