/*
 * Logs how often each plug-in call threw while rendering. report holds back until reportInterval
 * has passed since its last logged news, reportNow skips that wait, and both go through tell,
 * which writes a line only when a count differs from the one last logged.
 */
#include "wrapper/renderfailures.h"

#include "platform/nslog.h"

namespace Orvanne::Mox {
namespace {

constexpr const char* callNames[RenderFailures::callCount] = {"IAudioProcessor::processBlock",
                                                              "IMidiMapping::getControllerAssignment"};
constexpr const char* outcomes[RenderFailures::callCount] = {"their output was silenced",
                                                             "their controller messages were dropped"};

} // namespace

void RenderFailures::report() {
    const auto now = std::chrono::steady_clock::now();
    // A default time point means report has logged nothing yet, so the first failure does not wait
    // for the interval.
    const bool firstNews = lastReport == std::chrono::steady_clock::time_point{};
    if (!firstNews && now - lastReport < reportInterval) return;
    bool told = false;
    // tell stands left of || so that it runs for each call; the other way round, one logged line
    // would short-circuit the rest.
    for (int call = 0; call < callCount; ++call) told = tell(static_cast<Call>(call)) || told;
    if (told) lastReport = now;
}

void RenderFailures::reportNow() {
    for (int call = 0; call < callCount; ++call) tell(static_cast<Call>(call));
}

bool RenderFailures::tell(Call call) {
    const uint64 count = failures(call);
    if (count == reported[call]) return false;
    reported[call] = count;
    platform::NSLog("plug-in misbehaving: %@ threw in %@ render call%@ so far; %@", callNames[call], count,
                    count == 1 ? "" : "s", outcomes[call]);
    return true;
}

} // namespace Orvanne::Mox
