// Denormals: an effect fed values of the denormal range and then silence, an instrument's quietest
// notes decaying into silence, render finite output. What each stretch costs to render is measured
// against a plain signal's and reported (never judged: machines are noisy), since denormal
// arithmetic can cost a hundred times more where a plug-in does not guard against it.
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"
#include "stimulus.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace Orvanne::Mox::Validation {
namespace {

constexpr double stretch = 0.5; // seconds of each measured stretch

// Seconds spent rendering frames frames (with the notes of schedule).
double timedRender(OfflineHost& host, uint64 frames, RenderSchedule* schedule, Channels* out) {
    const auto started = std::chrono::steady_clock::now();
    renderFramesChecked(host, frames, schedule, out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

std::size_t subnormalSamples(const Channels& channels) {
    std::size_t count = 0;
    for (const auto& channel : channels)
        for (const float sample : channel) count += std::fpclassify(sample) == FP_SUBNORMAL;
    return count;
}

std::string ratioText(double seconds, double reference) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g ms (%.2fx)", seconds * 1000, reference > 0 ? seconds / reference : 0.0);
    return text;
}

std::string effectDenormals(CheckContext& context) {
    auto host = context.makePreparedHost();
    const uint64 frames = framesIn(stretch, standardRate);
    // A plain signal first, as the reference (after a warm-up of its own), then the denormals,
    // then silence.
    Stimulus plain = Stimulus::programme(context.profile(), standardRate, 2 * frames, context.random());
    plain.feed(*host);
    renderFramesChecked(*host, frames);
    const double plainTime = timedRender(*host, frames, nullptr, nullptr);
    context.prepare(*host);
    Stimulus denormal = Stimulus::denormals(context.profile(), frames, context.random());
    denormal.feed(*host);
    Channels output;
    const double denormalTime = timedRender(*host, frames, nullptr, &output);
    const double silenceTime = timedRender(*host, frames, nullptr, &output);
    host->setInput({});
    return "render cost of " + secondsText(stretch) + ": a plain signal " + ratioText(plainTime, plainTime) +
           ", denormal input " + ratioText(denormalTime, plainTime) + ", the silence after it " +
           ratioText(silenceTime, plainTime) + "; " + std::to_string(subnormalSamples(output)) +
           " denormal output samples";
}

std::string instrumentDenormals(CheckContext& context) {
    auto host = context.makePreparedHost();
    const uint64 frames = framesIn(stretch, standardRate);
    renderFramesChecked(*host, frames); // warm-up
    // The quietest notes a keyboard plays, held, then left to decay for three stretches.
    RenderSchedule notes;
    const uint64 start = host->position();
    for (const uint8 note : {36, 48, 60, 72, 84}) notes.noteOn(start, 0, note, 1);
    for (const uint8 note : {36, 48, 60, 72, 84}) notes.noteOff(start + frames, 0, note);
    Channels output;
    const double heldTime = timedRender(*host, frames, &notes, &output);
    const double releaseTime = timedRender(*host, frames, &notes, &output);
    double decayTime = 0;
    for (int i = 0; i < 2; ++i) decayTime += timedRender(*host, frames, &notes, &output) / 2;
    return "render cost of " + secondsText(stretch) + ": notes of velocity 1 held " + ratioText(heldTime, heldTime) +
           ", released " + ratioText(releaseTime, heldTime) + ", decaying further " + ratioText(decayTime, heldTime) +
           "; " + std::to_string(subnormalSamples(output)) + " denormal output samples";
}

std::string denormals(CheckContext& context) {
    return context.profile().hasAudioInput() ? effectDenormals(context) : instrumentDenormals(context);
}

} // namespace

std::vector<Check> denormalChecks() {
    return {
        {"denormals",
         "denormal input and then silence (an instrument: its quietest notes decaying) render finite output; the "
         "render cost is reported",
         denormals},
    };
}

} // namespace Orvanne::Mox::Validation
