// RenderProcessContext: the timing snapshot of one render call, made on the render thread's stack,
// that fills the plug-in's ProcessContext from the host's musical-context and transport-state
// blocks.
//
//   state bits                          set when
//   projectTimeMusicValid | tempoValid  the host gave a musical-context block (0xAE00 together
//   | barPositionValid | timeSigValid   with barPositionValid, timeSigValid and clockValid)
//   | clockValid
//   cycleValid, and playing /           the host gave a transport-state block; playing,
//   cycleActive / recording             cycleActive and recording follow its moving, cycling and
//                                       recording bits
//
// sampleRate and systemTime (the time stamp's host time, unconverted) are written in every case.
// Fields of a block that is absent keep their last values but lose their state bits.
#pragma once

#include "orvanne/mox/processdata.h"
#include "platform/aublocks.h"
#include "platform/audiotimestamp.h"

namespace Orvanne::Mox {

struct RenderProcessContext {
    // The host's blocks as kept for the render calls (no reference taken per call: they stay put
    // while calls are open); null, or pointing at null, when the host set none.
    const platform::AUHostMusicalContextBlock* musicalContext = nullptr;
    const platform::AUHostTransportStateBlock* transportContext = nullptr;
    const platform::AudioTimeStamp* timestamp = nullptr; // the render call's time stamp
    ProcessContext* processContext = nullptr;            // the record that is filled
    double sampleRate = 0;

    // Fills *context.processContext (nothing when it is null). Calls the host's blocks, with every
    // value starting at 0; their yes/no answers are not examined. Values the host reports outside
    // a field's range are clamped, and a value that is not a number gives 0. Allocates and locks
    // nothing itself (the host's blocks are the host's). [render-thread]
    static void updateProcessContext(const RenderProcessContext& context);
};

} // namespace Orvanne::Mox
