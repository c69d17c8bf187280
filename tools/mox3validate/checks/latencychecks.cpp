// Latency and tail time: reported as finite, non-negative seconds, and the same however often a
// host asks, before and after rendering and across allocations.
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"
#include "stimulus.h"

#include <cmath>

namespace Orvanne::Mox::Validation {
namespace {

// One pair of answers, in seconds, kept unrounded because later pairs are compared with it
// exactly.
struct Reported {
    double latency = 0;
    double tail = 0;
};

Reported askUnit(OfflineHost& host) { return {host.audioUnit()->latency(), host.audioUnit()->tailTime()}; }

// Rounds to the nearest sample for the message only, so 0.01 s reads as 480 samples. The text
// names 48 kHz outright and holds only while standardRate is 48000.
std::string samplesText(double seconds) {
    const double samples = seconds * standardRate;
    return secondsText(seconds) + " (" + std::to_string(std::llround(samples)) + " samples at 48 kHz)";
}

// NaN never equals itself, so two NaN answers need their own clause to count as the same.
// latencyTail calls this only once first is known to be finite, so there a NaN in now fails.
void requireSame(const Reported& first, const Reported& now, const std::string& when) {
    // Exactly: the same plug-in answer divided by the same rate.
    require(now.latency == first.latency || (std::isnan(now.latency) && std::isnan(first.latency)),
            "latency was " + samplesText(first.latency) + ", then " + samplesText(now.latency) + " " + when);
    require(now.tail == first.tail || (std::isnan(now.tail) && std::isnan(first.tail)),
            "tail time was " + samplesText(first.tail) + ", then " + samplesText(now.tail) + " " + when);
}

// Takes one baseline from a freshly prepared unit and holds each later answer against it, not
// against the previous one, so small drifts cannot add up unseen.
std::string latencyTail(CheckContext& context) {
    auto host = context.makePreparedHost();
    const Reported first = askUnit(*host);
    // isfinite turns away NaN and both infinities, so an endless tail, reported as infinity, fails
    // below as well.
    require(std::isfinite(first.latency) && first.latency >= 0,
            "latency is " + samplesText(first.latency) + ": not a finite number of seconds of 0 or more");
    require(std::isfinite(first.tail) && first.tail >= 0,
            "tail time is " + samplesText(first.tail) + ": not a finite number of seconds of 0 or more");
    for (int ask = 0; ask < 3; ++ask) requireSame(first, askUnit(*host), "when asked again");

    Stimulus stimulus = Stimulus::programme(context.profile(), standardRate, framesIn(0.2, standardRate), context.random());
    stimulus.feed(*host);
    renderFramesChecked(*host, framesIn(0.2, standardRate), stimulus.notes());
    host->idle();
    requireSame(first, askUnit(*host), "after rendering");

    context.prepare(*host);
    requireSame(first, askUnit(*host), "after render resources were allocated again");
    // Four times the block size shows a latency or tail that is derived from
    // maximumFramesToRender.
    context.prepare(*host, standardRate, 4 * standardBlock);
    requireSame(first, askUnit(*host), "after allocating for larger blocks");
    return "latency " + samplesText(first.latency) + ", tail " + samplesText(first.tail);
}

} // namespace

std::vector<Check> latencyChecks() {
    return {
        {"latency-tail", "latency and tail time are finite, 0 or more, and stay the same across calls and allocations",
         latencyTail},
    };
}

} // namespace Orvanne::Mox::Validation
