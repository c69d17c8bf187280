// Making and dropping audio units: many in a row, each allocated and rendered before it goes; and
// two at once, which must not share what they render, send or are set to.
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"
#include "stimulus.h"
#include "unitparameters.h"

#include "offlinehost/midioutputrecorder.h"
#include "platform/nsrunloop.h"

#include <chrono>

namespace Orvanne::Mox::Validation {
namespace {

constexpr int instances = 20;

std::string instantiateDestroy(CheckContext& context) {
    const uint64 frames = 4 * standardBlock;
    Stimulus stimulus = Stimulus::programme(context.profile(), standardRate, frames, context.random());
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < instances; ++i) {
        try {
            auto host = context.makeHost();
            // Twice: a host allocates again after a change of setup without dropping the unit.
            for (int allocation = 0; allocation < 2; ++allocation) {
                context.prepare(*host);
                stimulus.feed(*host);
                renderFramesChecked(*host, frames, stimulus.notes());
            }
            host.reset();
            // What the unit handed to the main thread runs with nothing left to reach.
            platform::NSRunLoop::mainRunLoop().processPending();
        } catch (const CheckFailure& failure) {
            throw CheckFailure("instance " + std::to_string(i + 1) + " of " + std::to_string(instances) + ": " +
                               failure.what());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return std::to_string(instances) + " units made, allocated twice, rendered and destroyed, " +
           secondsText(seconds / instances) + " each";
}

std::string independentInstances(CheckContext& context) {
    // Both send their MIDI to a host of their own: the quiet one must send none.
    MIDIOutputRecorder playedMIDI;
    MIDIOutputRecorder quietMIDI;
    auto played = context.makeHost();
    played->audioUnit()->setMIDIOutputEventBlock(playedMIDI.block());
    context.prepare(*played);
    auto quiet = context.makeHost();
    quiet->audioUnit()->setMIDIOutputEventBlock(quietMIDI.block());
    context.prepare(*quiet);
    const Parameters quietParameters = parametersOf(*quiet->audioUnit());
    const std::vector<float> quietValues = valuesOf(quietParameters);

    // One unit set to other values and played, the other left alone with silence and no notes.
    for (const auto& parameter : writableOf(parametersOf(*played->audioUnit())))
        parameter->setValue(randomValue(*parameter, context.random()));
    const uint64 frames = framesIn(0.5, standardRate);
    Stimulus stimulus = Stimulus::programme(context.profile(), standardRate, frames, context.random());
    stimulus.feed(*played);
    Stimulus nothing = Stimulus::silence();
    nothing.feed(*quiet);
    Channels quietOutput;
    // Interleaved, as a host renders two tracks.
    for (uint64 done = 0; done < frames; done += standardBlock) {
        const auto n = static_cast<uint32>(std::min<uint64>(standardBlock, frames - done));
        RenderSchedule* notes = stimulus.notes();
        renderChecked(*played, n, notes ? notes->eventsForBlock(played->position(), n) : nullptr);
        renderChecked(*quiet, n, nullptr, &quietOutput);
    }
    played->idle();

    const float heard = peakOf(quietOutput);
    require(heard <= silenceLevel, "a unit given silence and no notes beside a unit that plays peaks at " +
                                       levelText(heard) + ": the two units share what they render");
    require(quietMIDI.messages().empty() && quietMIDI.dropped() == 0,
            "a unit given no notes beside a unit that plays sends MIDI (" +
                MIDIOutputRecorder::countsByKind(quietMIDI.messages()) + "): the two units share what they send");
    if (const auto change = firstChange(quietParameters, quietValues))
        throw CheckFailure("setting one unit's parameters changed another's: " + *change);
    return "a unit left alone stays silent and keeps its values while another of the plug-in plays";
}

} // namespace

std::vector<Check> lifecycleChecks() {
    return {
        {"instantiate-destroy", "makes 20 units one after another; each allocates twice, renders and is destroyed",
         instantiateDestroy},
        {"independent-instances", "two units at once: one set and played, the other stays silent and unchanged",
         independentInstances},
    };
}

} // namespace Orvanne::Mox::Validation
