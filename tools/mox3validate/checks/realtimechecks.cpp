// The render thread's rules: after a warm-up, no render call allocates memory or locks a mutex,
// with parameter changes, parameter render events and MIDI arriving as in a session, and the MIDI
// a unit sends taken by the host. The counts
// come from the project's allocation hook, which this program links: it counts only inside the
// render calls, on the thread that makes them.
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"
#include "stimulus.h"
#include "unitparameters.h"

#include "offlinehost/midioutputrecorder.h"
#include "rtcheck/allocationhook.h"

namespace Orvanne::Mox::Validation {
namespace {

constexpr int calls = 300;

std::string realtimeRender(CheckContext& context) {
    // A unit that sends MIDI sends it to a host that takes it, so that path is counted too.
    MIDIOutputRecorder midiOutput;
    auto host = context.makeHost();
    if (context.profile().midiOutputCount > 0) host->audioUnit()->setMIDIOutputEventBlock(midiOutput.block());
    context.prepare(*host);
    const Parameters writable = writableOf(parametersOf(*host->audioUnit()));
    const uint64 planned = static_cast<uint64>(calls) * standardBlock + framesIn(0.2, standardRate);
    Stimulus stimulus = Stimulus::programme(context.profile(), standardRate, planned, context.random());
    stimulus.feed(*host);
    RenderSchedule events;
    if (RenderSchedule* notes = stimulus.notes()) events = *notes;
    for (uint64 at = 0; !writable.empty() && at < planned; at += context.between(1, 4 * standardBlock)) {
        const auto& parameter = writable[context.between(0, static_cast<uint32>(writable.size() - 1))];
        events.parameter(at, parameter->address(), randomValue(*parameter, context.random()),
                         context.between(0, 1) ? context.between(1, standardBlock) : 0);
    }
    const auto scheduleMIDI = host->audioUnit()->scheduleMIDIEventBlock();

    // Warm-up: every path once, queues and caches at their size.
    renderFramesChecked(*host, framesIn(0.2, standardRate), &events);
    host->idle();

    std::size_t allocations = 0;
    std::size_t locks = 0;
    for (int call = 0; call < calls; ++call) {
        // The host's own work between calls, not counted: its controls, its MIDI thread, its
        // main thread.
        if (!writable.empty() && call % 10 == 0) {
            const auto& parameter = writable[context.between(0, static_cast<uint32>(writable.size() - 1))];
            parameter->setValue(randomValue(*parameter, context.random()));
        }
        if (scheduleMIDI && context.profile().takesMIDI && call % 7 == 0) {
            const auto note = static_cast<uint8>(context.between(48, 84));
            const uint8 on[] = {0x90, note, 80};
            const uint8 off[] = {0x80, note, 0};
            (*scheduleMIDI)(platform::AUEventSampleTimeImmediate, 0, 3, on);
            (*scheduleMIDI)(platform::AUEventSampleTimeImmediate + 100, 0, 3, off);
        }
        if (call % 20 == 0) {
            host->idle();
            midiOutput.clear();
        }
        const uint32 frames = context.between(1, standardBlock);
        const platform::AURenderEvent* blockEvents = events.eventsForBlock(host->position(), frames);

        platform::OSStatus status = 0;
        {
            AllocationHook hook;
            status = host->renderBlock(frames, blockEvents);
            allocations += hook.allocations();
            locks += hook.locks();
        }
        if (status != platform::noErr) throw CheckFailure("a render call answered " + renderStatusText(status));
        if (const auto fault = outputFault(*host, frames)) throw CheckFailure(*fault);
    }
    host->setInput({});
    const std::string counts = std::to_string(allocations) + " allocation" + (allocations == 1 ? "" : "s") + " and " +
                               std::to_string(locks) + " lock" + (locks == 1 ? "" : "s") + " in " +
                               std::to_string(calls) + " render calls after a warm-up";
    require(allocations == 0 && locks == 0, counts);
    return counts;
}

} // namespace

std::vector<Check> realtimeChecks() {
    return {
        {"realtime-render",
         "after a warm-up, no render call allocates or locks, with parameter changes, render events and MIDI arriving",
         realtimeRender},
    };
}

} // namespace Orvanne::Mox::Validation
