// RenderEngine: everything one render call touches, and the render call itself.
//
// Thread rule:
//   - set-up (prepare, start, stop, the bus entries, contexts) runs on the main thread, or on the
//     destroying thread, while render calls are closed: `ready` is false and no call is in
//     progress (stop waits for one);
//   - render runs on the host's render thread, one call at a time per engine; it never allocates,
//     locks or waits, and touches the wrapper not at all: the render block holds this engine, not
//     the audio unit, so a host that drops the audio unit during a call never leaves the render
//     thread destroying it;
//   - the three parameter-change directions each have their own lane:
//       hostToProcessor   host, main and editor threads → render thread (the funnel and its ring)
//       processorToHost   render thread → main thread (the plug-in's output changes)
//       renderEdits       render thread → main thread (render events and MIDI controllers, which
//                         the block already carries; only the tree is told afterwards)
//
// One render call runs the plug-in exactly once:
//   1. checks: ready, no other call, frames within the bus buffers, a time stamp and an output list;
//   2. the host's changes published before the call, then the render thread's own from the
//      plug-in's last block, into the block's changes;
//   3. the render events in host order, whatever their sample time: parameter events (1, 2) as one
//      point at offset 0 (the ramp's target, clamped to 0..1; none for a value that is no number
//      or a read-only parameter)
//      that wins over the host's changes taken in step 2;
//      MIDI (8) and system exclusive (9) to the MPE bridging, each record read only within its own
//      storage; MIDI event lists (10) message by message to the same bridging, read only within
//      the storage the platform gives a list (midieventlistinput.h); other types are passed by;
//   4. the process context from the host's musical-context and transport-state blocks;
//   5. 0 frames: nothing more; what steps 2 and 3 made waits for the next block;
//   6. the host's output list checked (a call that cannot fill it is refused and, as after 0
//      frames, keeps what it took for the next block); inputs pulled (silence without a pull block
//      or when it fails); channel pointers for the plug-in;
//   6b. the wrapper's own bypass (renderbypass.h) plans the block: while it switches or is on, the
//      plug-in's inputs are faded copies and the dry input goes into its delay lines;
//   7. processBlock, unless the wrapper's own bypass holds the plug-in (its changes then stay in
//      the block's input changes for its next block); the delayed dry input added; the plug-in's
//      output changes go to processorToHost, its output events to the host's MIDI output block
//      (midiOutput, midioutputforwarder.h); the block's input changes and both event lists are
//      emptied. Whatever the plug-in rewrote of the process data is put
//      back. A processBlock that throws fails the call (kAudioUnitErr_InstanceInvalidated) with
//      the host's output zeroed and its changes dropped; the failure is counted in `failures` for
//      the main thread to report (the render thread logs nothing).
//
// Bus and channel counts are read once when render resources are allocated; nothing a host or a
// plug-in hands over during a call indexes past an array or buffer.
#pragma once

#include "hosting/eventlist.h"
#include "hosting/hostprocessdata.h"
#include "hosting/parameterchanges.h"
#include "hosting/parameterchangetransfer.h"
#include "orvanne/mox/audioprocessor.h"
#include "platform/aublocks.h"
#include "platform/audiobufferlist.h"
#include "wrapper/bufferedaudiobus.h"
#include "wrapper/midioutputforwarder.h"
#include "wrapper/mpehandler.h"
#include "wrapper/parameterchangefunnel.h"
#include "wrapper/renderbypass.h"
#include "wrapper/renderedits.h"
#include "wrapper/renderfailures.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace Orvanne::Mox {

class RenderEngine {
public:
    RenderEngine();
    RenderEngine(const RenderEngine&) = delete;
    RenderEngine& operator=(const RenderEngine&) = delete;

    // ---- set-up [main-thread, render calls closed]

    // The plug-in this engine runs (not owned; the wrapper keeps it alive longer than any call).
    void setProcessor(IAudioProcessor* processor) { audioProcessor = processor; }
    // Prepares the process data for the plug-in's buses, configures it with mode, maxFrames and
    // sampleRate, activates it and enables processing: an empty text then (also without a
    // processor, which has nothing to start). A step that fails (an error result or a throw)
    // ends it: what the steps before it did is undone (processing off, inactive), render calls
    // will not reach the plug-in, and the text says which call failed and how.
    std::string setupProcessing(bool offline, uint32 maxFrames, double sampleRate);
    // Caches the bus and channel counts of the entries, keeps the host's context blocks and opens
    // render calls.
    void open(uint32 frameCapacity, platform::AUHostMusicalContextBlock musical,
              platform::AUHostTransportStateBlock transport);
    // Closes render calls (waiting for one in progress), drops the bus buffers and the host's
    // blocks (the MIDI output's too), and stops the plug-in's processing when it was started.
    // [main-thread, or the destroying thread; from inside a render call of this engine only the
    // plug-in is stopped]
    void close();
    bool isOpen() const { return ready.load(std::memory_order_relaxed); }

    // ---- the render call [render-thread]
    // Statuses: kAudioUnitErr_Uninitialized while closed, kAudioUnitErr_TooManyFramesToProcess
    // above the frames allocated, kAudioUnitErr_InvalidParameter for a missing time stamp or
    // output list or an output list the call cannot fill, kAudioUnitErr_CannotDoInCurrentContext
    // while another call of this engine is in progress, kAudioUnitErr_InstanceInvalidated when the
    // plug-in's processBlock threw (the output is silence); else noErr.
    platform::OSStatus render(platform::AudioUnitRenderActionFlags* actionFlags,
                              const platform::AudioTimeStamp* timestamp, platform::AUAudioFrameCount frameCount,
                              platform::NSInteger outputBusNumber, platform::AudioBufferList* outputData,
                              const platform::AURenderEvent* eventListHead,
                              const platform::AURenderPullInputBlock& pullInputBlock);

    // The parameters hosts may not write (the plug-in's read-only ones): render events for them are
    // dropped as the tree drops the host's writes. Takes effect for the next render call; while a
    // call is in progress it waits for that call, so the table a call reads is never rewritten
    // under it. [main-thread, or the creating thread; never from inside a render call]
    void setReadOnlyParameters(std::vector<ParameterId> ids);

    // ---- state the wrapper reads or sets up

    // The host's rate the plug-in was last set up with. [any-thread]
    double sampleRate() const { return rate.load(std::memory_order_relaxed); }
    void setSampleRate(double sampleRate) { rate.store(sampleRate, std::memory_order_relaxed); }

    // Lanes of the three parameter-change directions (see the top of this file).
    ParameterChangeFunnel hostToProcessor{1000};
    ParameterChangeTransfer hostToProcessorRing{0}; // the funnel's ring; drained by render
    ParameterChangeTransfer processorToHost{0};
    RenderEdits renderEdits;

    // Bus entries by plug-in bus index, filled by BusLayout::allocateBusBuffers between start and
    // open.
    std::vector<BufferedInputBus> inputBusBuffers;
    std::vector<BufferedOutputBus> outputBusBuffers;

    // The process data and what it points at; owned here, used by the render call only while
    // open. Tests reach them through the wrapper's test seam.
    HostProcessData processData;
    ParameterChanges inputParamChanges{0};
    ParameterChanges outputParamChanges{0};
    ProcessContext processContext{};
    EventList inputEvents{50};
    EventList outputEvents{50};
    MPEHandler mpeHandler;
    MPEHandler::Context mpeHandlerContext;
    // The host's MIDI output block and the plug-in's event output buses; connected by the wrapper
    // between start and open, disconnected by close.
    MIDIOutputForwarder midiOutput;
    // The plug-in's calls that threw on the render thread, for the main thread to report.
    RenderFailures failures;
    // The wrapper's own bypass, requested by the audio unit when the plug-in has no bypass
    // parameter; sized by open.
    RenderBypass bypass;

private:
    // Channels entry i of a direction can give the plug-in, cached by open.
    struct BusPlan {
        int32 count = 0;                                      // entries the call walks
        int32 processBuses = 0;                               // entries of the process data
        std::array<uint32, HostProcessData::maxBusCount> channels{}; // per entry with buffers
        std::array<int32, HostProcessData::maxBusCount> pluginChannels{}; // per process-data entry
    };

    // Disables and deactivates the plug-in when setupProcessing started it.
    void stopPlugin();
    // Sizes the bypass for the plug-in's latency and tail and the plans of open. [main-thread]
    void prepareBypass(uint32 frames);
    // Points the process data at this engine's changes, events and context, in real-time mode:
    // at construction and again after each process call, which may have rewritten them. Never
    // allocates. [any-thread, no process call running]
    void connectProcessData() noexcept {
        processData.processMode = processModeRealtime;
        processData.processContext = &processContext;
        processData.inputParameterChanges = &inputParamChanges;
        processData.outputParameterChanges = &outputParamChanges;
        processData.inputEvents = &inputEvents;
        processData.outputEvents = &outputEvents;
    }

    // Whether render events may not write id: a search of the table published last. [render-thread]
    bool isReadOnly(ParameterId id) const noexcept;

    IAudioProcessor* audioProcessor = nullptr;
    // Two sorted tables of read-only ids: render calls read the one readOnlyCurrent names, the
    // main thread fills the other and then switches.
    std::array<std::vector<ParameterId>, 2> readOnlyTables;
    std::atomic<int> readOnlyCurrent{0};
    platform::AUHostMusicalContextBlock musicalContext;
    platform::AUHostTransportStateBlock transportContext;
    std::atomic<double> rate{44100};
    std::atomic<bool> ready{false};      // render calls run
    std::atomic<bool> inProgress{false}; // a render call is running
    uint32 frameCapacity = 0;            // frames every bus buffer holds
    bool processingStarted = false;
    BusPlan inputPlan;
    BusPlan outputPlan;
    // Per plug-in bus, the channel pointers processData's entry has room for.
    std::array<int32, HostProcessData::maxBusCount> inputChannelCapacity{};
    std::array<int32, HostProcessData::maxBusCount> outputChannelCapacity{};
};

} // namespace Orvanne::Mox
