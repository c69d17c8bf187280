// Denormals: an effect fed values of the denormal range and then silence, an instrument's quietest
// notes decaying into silence, render finite output. What each stretch costs to render is measured
// against a plain signal's and reported (never judged: machines are noisy), since denormal
// arithmetic can cost a hundred times more where a plug-in does not guard against it.
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"
#include "stimulus.h"

#include <algorithm>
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

// Each stretch is timed in a few rounds and the quickest taken: what the machine's other work
// adds is noise, what the plug-in's arithmetic costs is there every time.
constexpr int rounds = 3;

struct Costs {
    double reference = 1e300;
    double second = 1e300;
    double third = 1e300;
    std::size_t subnormals = 0;

    void take(double a, double b, double c) {
        reference = std::min(reference, a);
        second = std::min(second, b);
        third = std::min(third, c);
    }
};

std::string effectDenormals(CheckContext& context) {
    auto host = context.makePreparedHost();
    const uint64 frames = framesIn(stretch, standardRate);
    Stimulus plain = Stimulus::programme(context.profile(), standardRate, frames, context.random());
    Stimulus denormal = Stimulus::denormals(context.profile(), frames, context.random());
    plain.feed(*host);
    renderFramesChecked(*host, frames); // warm-up
    Costs costs;
    for (int round = 0; round < rounds; ++round) {
        // A plain signal, as the reference; then, from a fresh start, the denormals and the
        // silence after them.
        context.prepare(*host);
        plain.feed(*host);
        const double plainTime = timedRender(*host, frames, nullptr, nullptr);
        context.prepare(*host);
        denormal.feed(*host);
        Channels output;
        const double denormalTime = timedRender(*host, frames, nullptr, &output);
        const double silenceTime = timedRender(*host, frames, nullptr, &output);
        costs.take(plainTime, denormalTime, silenceTime);
        costs.subnormals = subnormalSamples(output);
    }
    host->setInput({});
    return "render cost of " + secondsText(stretch) + " (best of " + std::to_string(rounds) + "): a plain signal " +
           ratioText(costs.reference, costs.reference) + ", denormal input " + ratioText(costs.second, costs.reference) +
           ", the silence after it " + ratioText(costs.third, costs.reference) + "; " +
           std::to_string(costs.subnormals) + " denormal output samples";
}

std::string instrumentDenormals(CheckContext& context) {
    auto host = context.makePreparedHost();
    const uint64 frames = framesIn(stretch, standardRate);
    renderFramesChecked(*host, frames); // warm-up
    // The quietest notes a keyboard plays, held, then left to decay for two stretches.
    RenderSchedule notes;
    for (const uint8 note : {36, 48, 60, 72, 84}) notes.noteOn(0, 0, note, 1);
    for (const uint8 note : {36, 48, 60, 72, 84}) notes.noteOff(frames, 0, note);
    Costs costs;
    for (int round = 0; round < rounds; ++round) {
        context.prepare(*host);
        Channels output;
        const double heldTime = timedRender(*host, frames, &notes, &output);
        const double releaseTime = timedRender(*host, frames, &notes, &output);
        const double decayTime = timedRender(*host, frames, &notes, &output);
        costs.take(heldTime, releaseTime, decayTime);
        costs.subnormals = subnormalSamples(output);
    }
    return "render cost of " + secondsText(stretch) + " (best of " + std::to_string(rounds) +
           "): notes of velocity 1 held " + ratioText(costs.reference, costs.reference) + ", released " +
           ratioText(costs.second, costs.reference) + ", decaying further " + ratioText(costs.third, costs.reference) +
           "; " + std::to_string(costs.subnormals) + " denormal output samples";
}

std::string denormals(CheckContext& context) {
    if (!context.profile().hasAudioOutput())
        throw CheckSkipped("no audio output (a MIDI processor): no samples to be denormal");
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
