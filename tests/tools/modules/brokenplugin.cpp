// A plug-in module that misbehaves in one way, for mox3-validate to catch: the mock stereo effect
// of tests/support, whose processing a compile definition chooses:
//   BROKEN_NAN         writes NaN into every output sample
//   BROKEN_ALLOCATING  passes its input through, allocating memory in every process call
//   BROKEN_CRASHING    crashes (SIGSEGV) in its first process call
//   BROKEN_HANGING     never returns from its first process call
//   BROKEN_STUCKNOTES  a MIDI processor instead (no audio, an event bus each way) that sends on its
//                      note ons and drops its note offs
#include "orvanne/mox/events.h"
#include "testsupport/mockplugin.h"
#include "testsupport/mockpresets.h"

#include <chrono>
#include <csignal>
#include <limits>
#include <memory>
#include <thread>

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace Orvanne;
using namespace Orvanne::Mox;

// Where the allocations go, so that an optimising build keeps them.
void* volatile escaped = nullptr;

testsupport::ProcessCallback brokenProcessing() {
    return [pass = testsupport::passThrough()](ProcessData& data) -> ResultCode {
#if defined(BROKEN_NAN)
        for (int32 b = 0; data.outputs && b < data.numOutputs; ++b)
            for (int32 c = 0; data.outputs[b].channelBuffers32 && c < data.outputs[b].numChannels; ++c)
                for (int32 i = 0; i < data.numSamples; ++i)
                    data.outputs[b].channelBuffers32[c][i] = std::numeric_limits<float>::quiet_NaN();
        return resultOk;
#elif defined(BROKEN_ALLOCATING)
        auto scratch = std::make_unique<float[]>(64);
        escaped = scratch.get();
        return pass(data);
#elif defined(BROKEN_CRASHING)
        std::raise(SIGSEGV);
        return pass(data);
#elif defined(BROKEN_HANGING)
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return pass(data);
#elif defined(BROKEN_STUCKNOTES)
        (void)pass;
        IEventList* in = data.inputEvents;
        for (int32 i = 0; in && data.outputEvents && i < in->getEventCount(); ++i) {
            Event event{};
            if (in->getEvent(i, event) == resultOk && event.type == Event::noteOnEvent) data.outputEvents->addEvent(event);
        }
        return resultOk;
#else
#error "choose how the plug-in misbehaves"
#endif
    };
}

} // namespace

MODULE_EXPORT bool bundleEntry(void*) { return true; }

MODULE_EXPORT bool bundleExit() { return true; }

MODULE_EXPORT void* GetPluginFactory() {
    static const std::shared_ptr<testsupport::MockPlugin> plugin = [] {
        testsupport::PluginConfig config = testsupport::stereoEffectConfig();
#if defined(BROKEN_STUCKNOTES)
        config.component.audioInputs = {};
        config.component.audioOutputs = {};
        config.component.eventInputs = {{"Notes"}};
        config.component.eventOutputs = {{"Notes Out"}};
#endif
        config.component.onProcess = brokenProcessing();
        return testsupport::MockPlugin::create(std::move(config));
    }();
    return plugin->makeFactory();
}
