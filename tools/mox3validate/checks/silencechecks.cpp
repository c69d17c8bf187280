// Silence in, silence out: an effect played a signal and then given silence is silent once its
// latency and tail time have passed.
#include "checks.h"

#include "checkcontext.h"
#include "tailwait.h"
#include "checkedrender.h"
#include "stimulus.h"

#include <algorithm>

namespace Orvanne::Mox::Validation {
namespace {


std::string silence(CheckContext& context) {
    // Tested first, so that a unit sending only MIDI gets the reason that names its MIDI output;
    // both skips come before a host is made.
    if (context.profile().sendsMIDIOnly())
        throw CheckSkipped("no audio (a MIDI processor: midi-notes checks that its notes end in its MIDI output)");
    if (!context.profile().hasAudioInput())
        throw CheckSkipped("no audio input (an instrument: midi-notes checks that its notes end in silence)");
    auto host = context.makePreparedHost();
    const uint64 playing = framesIn(0.25, standardRate);
    // Loud, so that what is left after the tail shows.
    Stimulus stimulus = Stimulus::programme(context.profile(), standardRate, playing, context.random(), 0.5f);
    stimulus.feed(*host);
    renderFramesChecked(*host, playing, stimulus.notes());
    host->idle();

    // Read once the signal has played, so the wait follows what the unit reports at that point.
    const double latency = host->audioUnit()->latency();
    const double tail = host->audioUnit()->tailTime();
    // The cap covers the whole sum: latency 0.01 s and tail 2 s wait 2.06 s, an infinite tail
    // waits 20 s. A sum that is not a number also gives 20 s, since std::min keeps its first
    // argument when the comparison is false.
    const double wait = std::min(longestTailWait, latency + tail + tailMargin);
    renderFramesChecked(*host, framesIn(wait, standardRate));
    Channels after;
    // Rendered apart from the wait, because only these 0.1 s count for the peak; sound during the
    // wait is the tail the unit declared.
    renderFramesChecked(*host, framesIn(measuredSilence, standardRate), nullptr, &after);
    const float left = peakOf(after);
    require(left <= silenceLevel, "after " + secondsText(wait) + " of silence (latency " + secondsText(latency) +
                                      ", tail time " + secondsText(tail) + ") the output still peaks at " +
                                      levelText(left));
    return "silent (below " + levelText(silenceLevel) + ") " + secondsText(wait) +
           " after the input fell silent (latency " + secondsText(latency) + ", tail " + secondsText(tail) + ")";
}

} // namespace

std::vector<Check> silenceChecks() {
    return {
        {"silence", "an effect given silence after a signal is silent once its latency and tail time have passed",
         silence},
    };
}

} // namespace Orvanne::Mox::Validation
