// Bypass: switched on, an effect passes its input through unchanged (delayed by its latency);
// switched off again it renders on. The switch checked is the plug-in's own parameter flagged as
// its bypass, found through the edit controller of the audio unit this program made; an
// extension's audio unit, made in its own module, does not show it. (shouldBypassEffect, which
// maps to that parameter, is covered by the wrapper's tests.)
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"
#include "stimulus.h"
#include "unitparameters.h"

#include "orvanne/mox/editcontroller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvanne::Mox::Validation {
namespace {

// The bypass ramp a plug-in may make before the signal is dry, and what is compared after it.
constexpr double settling = 0.2;
constexpr double compared = 0.3;
constexpr float sameSample = 1e-5f;
// A latency beyond this is no delay but a broken answer.
constexpr double longestLatency = 10;

// The tree parameter of the plug-in's bypass, or null when it has none. CheckSkipped when the
// plug-in's flags cannot be seen.
std::shared_ptr<platform::AUParameter> bypassParameter(OfflineHost& host) {
    IEditController* controller = host.unit() ? host.unit()->editcontroller() : nullptr;
    if (!controller)
        throw CheckSkipped("an extension's audio unit shows no bypass parameter: its parameter tree carries no "
                           "bypass flag");
    const auto tree = host.audioUnit()->parameterTree();
    const int32 count = std::min<int32>(controller->countParameters(), static_cast<int32>(parameterLimit));
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info;
        std::memset(&info, 0, sizeof info);
        if (controller->describeParameter(i, info) != resultOk || !(info.flags & ParameterInfo::flagBypass)) continue;
        return tree ? tree->parameterWithAddress(static_cast<platform::AUParameterAddress>(info.id)) : nullptr;
    }
    return nullptr;
}

std::string bypass(CheckContext& context) {
    if (!context.profile().hasAudioInput())
        throw CheckSkipped(context.profile().sendsMIDIOnly() ? "no audio to pass through (a MIDI processor)"
                                                             : "no audio input to pass through (an instrument)");
    auto host = context.makePreparedHost();
    const auto parameter = bypassParameter(*host);
    if (!parameter) throw CheckSkipped("the plug-in has no bypass parameter");
    require(isWritable(*parameter), "the bypass parameter " + nameOf(*parameter) + " cannot be set");

    parameter->setValue(parameter->maxValue());
    renderChecked(*host, standardBlock);
    host->idle();
    // What the output is lined up by: the latency as the unit reports it while bypassed.
    const double latency = host->audioUnit()->latency();
    require(std::isfinite(latency) && latency >= 0 && latency <= longestLatency,
            "bypassed, the latency is " + secondsText(latency) + ": no delay the output can be lined up by");
    const auto delay = static_cast<std::size_t>(std::llround(latency * standardRate));

    context.prepare(*host);
    const uint64 frames = framesIn(settling + compared, standardRate) + delay;
    Stimulus stimulus = Stimulus::programme(context.profile(), standardRate, frames, context.random());
    stimulus.feed(*host);
    Channels output;
    renderFramesChecked(*host, frames, stimulus.notes(), &output);
    host->idle();

    const Channels& input = stimulus.audio();
    const std::size_t from = static_cast<std::size_t>(settling * standardRate) + delay;
    for (std::size_t c = 0; c < output.size(); ++c) {
        // An output channel beyond the input's carries the input's last channel.
        const auto& dry = input[std::min(c, input.size() - 1)];
        for (std::size_t i = from; i < output[c].size(); ++i) {
            const float expected = i >= delay ? dry[i - delay] : 0.0f;
            if (std::abs(output[c][i] - expected) <= sameSample) continue;
            throw CheckFailure("bypassed through " + nameOf(*parameter) + ", output channel " + std::to_string(c) +
                               " at frame " + std::to_string(i) + " is " + valueText(output[c][i]) +
                               ", not the input's " + valueText(expected) + " (latency " + std::to_string(delay) +
                               " samples)");
        }
    }

    // And back on.
    parameter->setValue(parameter->minValue());
    renderFramesChecked(*host, framesIn(0.1, standardRate));
    host->setInput({});
    return "bypassed through " + nameOf(*parameter) + ", the output is the input delayed by the latency (" +
           std::to_string(delay) + " samples)";
}

} // namespace

std::vector<Check> bypassChecks() {
    return {
        {"bypass", "the plug-in's bypass parameter switched on passes the input through unchanged; off again renders on",
         bypass},
    };
}

} // namespace Orvanne::Mox::Validation
