/*
 * Fills the plug-in's ProcessContext from the callbacks and timestamp that a host hands over for a
 * render call. The state word is cleared first, then each callback that is present writes its
 * fields and raises the matching flags, so a reader must check the flags before the fields. Host
 * numbers pass through truncateToward0 or low32 where the target field is narrower or of integer
 * type.
 */
#include "wrapper/renderprocesscontext.h"

#include <cmath>
#include <limits>

namespace Orvanne::Mox {
namespace {

// A host's value truncated toward zero to Integer: converting a double outside the target range
// is undefined, so clamp first; not a number gives 0.
template <class Integer>
Integer truncateToward0(double value) {
    // This test must come first: comparisons with not a number are false, so it would slip past
    // both clamps into the cast.
    if (std::isnan(value)) return 0;
    constexpr double lowest = static_cast<double>(std::numeric_limits<Integer>::min());
    // The largest value as a double may round up past the range: compare with >=.
    constexpr double highest = static_cast<double>(std::numeric_limits<Integer>::max());
    if (value <= lowest) return std::numeric_limits<Integer>::min();
    // For int64 the limit as a double is 2^63, one more than the largest value, so an input of
    // exactly 2^63 has to be caught here.
    if (value >= highest) return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(value);
}

// The low 32 bits of a host integer.
int32 low32(int64 value) { return static_cast<int32>(static_cast<uint32>(static_cast<uint64>(value))); }

} // namespace

void RenderProcessContext::updateProcessContext(const RenderProcessContext& context) {
    ProcessContext* pc = context.processContext;
    if (!pc) return;
    // Flags from the previous render call must not survive: without a callback its fields keep
    // their old values.
    pc->state = 0;

    // Both the pointer and the callback it points to may be null.
    if (context.musicalContext && *context.musicalContext) {
        // Zeros are what the plug-in gets for any output the callback leaves unwritten.
        double tempo = 0;
        double numerator = 0;
        platform::NSInteger denominator = 0;
        double beatPosition = 0;
        platform::NSInteger samplesToNextBeat = 0;
        double downbeatPosition = 0;
        (**context.musicalContext)(&tempo, &numerator, &denominator, &beatPosition, &samplesToNextBeat,
                                  &downbeatPosition);
        pc->state |= ProcessContext::projectTimeMusicValid | ProcessContext::tempoValid |
                     ProcessContext::barPositionValid | ProcessContext::timeSigValid | ProcessContext::clockValid;
        pc->tempo = tempo;
        pc->projectTimeMusic = beatPosition;
        pc->barPositionMusic = downbeatPosition;
        // The host gives the numerator as a double: 3.0 becomes 3, and 3.5 would become 3 as well.
        pc->timeSigNumerator = truncateToward0<int32>(numerator);
        pc->timeSigDenominator = low32(denominator);
        pc->samplesToNextClock = low32(samplesToNextBeat);
    }

    if (context.transportContext && *context.transportContext) {
        platform::AUHostTransportStateFlags flags = 0;
        double samplePosition = 0;
        double cycleStart = 0;
        double cycleEnd = 0;
        (**context.transportContext)(&flags, &samplePosition, &cycleStart, &cycleEnd);
        pc->state |= ProcessContext::cycleValid;
        pc->cycleStartMusic = cycleStart;
        pc->cycleEndMusic = cycleEnd;
        pc->projectTimeSamples = truncateToward0<int64>(samplePosition);
        if (flags & platform::AUHostTransportStateMoving) pc->state |= ProcessContext::playing;
        if (flags & platform::AUHostTransportStateCycling) pc->state |= ProcessContext::cycleActive;
        if (flags & platform::AUHostTransportStateRecording) pc->state |= ProcessContext::recording;
    }

    pc->sampleRate = context.sampleRate;
    pc->systemTime = context.timestamp ? static_cast<int64>(context.timestamp->mHostTime) : 0;
}

} // namespace Orvanne::Mox
