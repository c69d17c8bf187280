// IMidiMapping: which parameter a MIDI controller of an event bus drives.
#pragma once

#include "orvanne/funknown.h"
#include "orvanne/mox/moxtypes.h"

namespace Orvanne::Mox {

extern const TUID IMidiMapping_iid;
extern const TUID IMidiMapping2_iid;
extern const TUID IMidiLearn_iid;
extern const TUID IMidiLearn2_iid;

// Controller numbers beyond the 128 control changes.
inline constexpr int16 controllerChannelPressure = 128;
inline constexpr int16 controllerPitchBend = 129;
// Only in a plug-in's output events (ControllerEvent): no parameter follows a program change.
inline constexpr int16 controllerProgramChange = 130;

// [any-thread]
class IMidiMapping : public FUnknown {
public:
    // 4: controller is 0..127 (control change), 128 (channel pressure) or 129 (pitch bend).
    virtual ResultCode getControllerAssignment(int32 busIndex, int16 channel, int16 controller,
                                               ParameterId& id) = 0;

    static const FUID iid;
};

// Assignments for MIDI 2.0 controllers.
class IMidiMapping2 : public FUnknown {
public:
    // 4: controller is a 14-bit registered or assignable controller number.
    virtual ResultCode getMidi2ControllerAssignment(int32 busIndex, int16 channel, int32 controller,
                                                    ParameterId& id) = 0;

    static const FUID iid;
};

// Told of live controller input so the plug-in can learn an assignment.
class IMidiLearn : public FUnknown {
public:
    // 4
    virtual ResultCode onLiveMidiControllerInput(int32 busIndex, int16 channel, int16 controller) = 0;

    static const FUID iid;
};

class IMidiLearn2 : public FUnknown {
public:
    // 4
    virtual ResultCode onLiveMidi2ControllerInput(int32 busIndex, int16 channel, int32 controller) = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox
