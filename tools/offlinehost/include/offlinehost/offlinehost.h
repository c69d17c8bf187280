// OfflineHost: an audio-unit host without a sound device. It instantiates AUv3Wrapper over the
// process's main bundle (whose built-in plug-ins hold "plugin.mox3"), or hosts any audio unit
// (one that a registered extension made, say), allocates render resources for a sample rate, a
// block size and channel counts, and renders blocks from given input audio and render events into
// memory, for command-line hosts and end-to-end tests.
//
// Use, all on the main thread:
//     std::string error;
//     auto host = OfflineHost::create(error);           // null, error says why
//     RenderSetup setup;                                 // 48000 Hz, 512 frames, the buses' channels
//     if (!host || !host->prepare(setup, error)) fail(error);
//     SineSource sine(440, setup.sampleRate, fromDBFS(-12));
//     host->setInput(sine.source());                     // for units with an input bus
//     for (...) { status = host->renderBlock(frames, events); read host->output(channel) ... }
//     // or, for a whole stretch: host->renderFrames(48000, &schedule, channels);
//
// What the host plays for the audio unit in each render call:
//   - output bus setup.outputBus is rendered into the host's own buffers (one per channel of that
//     bus), which the audio unit zeroes and the plug-in fills; a unit without output buses (a MIDI
//     processor) gets an output list without buffers for bus 0;
//   - a pull-input block that, for every input bus the audio unit asks for, fills the buffers the
//     audio unit hands over from the input source (silence without one) and answers noErr; a
//     buffer handed over without memory is given the host's own buffer for that bus and channel;
//   - a time stamp whose sample time counts the frames rendered since prepare (host time 0);
//   - the render events given for that block.
// The render calls go through the audio unit's renderBlock, as any host's do. Rendering
// allocates nothing and takes no lock of the host's own: everything is made in prepare.
#pragma once

#include "offlinehost/renderschedule.h"
#include "orvanne/types.h"
#include "platform/aublocks.h"
#include "platform/audiocomponentdescription.h"
#include "platform/audiobufferlist.h"
#include "wrapper/auv3wrapper.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Orvanne::Mox {

// Fills frames samples of each of channelCount channels of input bus bus, for the frames at
// position .. position + frames - 1 of the render. Called on the render thread: must not allocate
// or lock.
using InputSource = std::function<void(uint32 bus, uint64 position, uint32 frames, float* const* channels,
                                       uint32 channelCount)>;

struct RenderSetup {
    double sampleRate = 48000;
    uint32 maxFrames = 512;
    // Channels per input / output bus, in bus order; a bus not listed keeps the channel count of
    // its current format.
    std::vector<uint32> inputChannels;
    std::vector<uint32> outputChannels;
    // The output bus rendered.
    uint32 outputBus = 0;
    // Tells the plug-in it renders offline (its processing mode).
    bool renderingOffline = true;
};

class OfflineHost {
public:
    // The description the audio unit is created with unless another is given.
    static platform::AudioComponentDescription defaultDescription();

    // Loads the plug-in of the main bundle (once per process) and creates the audio unit. Null when
    // no plug-in module loaded (error names the places searched and why each failed: not there,
    // not loadable with the loader's reason, an entry point missing, bundleEntry refusing), when
    // the module gave no
    // processing component, or when the audio unit could not be made. [main-thread]
    static std::unique_ptr<OfflineHost> create(std::string& error);
    static std::unique_ptr<OfflineHost> create(const platform::AudioComponentDescription& description,
                                               std::string& error);
    // Hosts an audio unit made elsewhere (from an extension, say); null for a null unit.
    // [main-thread]
    static std::unique_ptr<OfflineHost> withAudioUnit(std::shared_ptr<platform::AUAudioUnit> unit);
    // Instantiates a registered component as any host does
    // (AUAudioUnit::instantiateWithComponentDescription, with options: an extension's component
    // out of process unless they ask for in process) and hosts it; null, with the instantiation's
    // error in error, when it gives none. [main-thread]
    static std::unique_ptr<OfflineHost> instantiate(const platform::AudioComponentDescription& description,
                                                    platform::AudioComponentInstantiationOptions options,
                                                    std::string& error);

    // Deallocates render resources and drops the audio unit. [main-thread]
    ~OfflineHost();
    OfflineHost(const OfflineHost&) = delete;
    OfflineHost& operator=(const OfflineHost&) = delete;

    // The audio unit hosted. [any-thread]
    const std::shared_ptr<platform::AUAudioUnit>& audioUnit() const { return hosted; }
    // The same, as the wrapper that create made in this program; null for an audio unit hosted
    // through withAudioUnit or instantiate. [any-thread]
    const std::shared_ptr<AUv3Wrapper>& unit() const { return wrapper; }

    // Sets every bus's format (setup.sampleRate and its channel count), the audio unit's
    // maximumFramesToRender and offline mode, and allocates render resources; render resources
    // allocated before are deallocated first. False with the reason in error (a format a bus
    // refuses, the audio unit's allocation error with its code). Rewinds the sample time to 0.
    // [main-thread]
    bool prepare(const RenderSetup& setup, std::string& error);
    // The setup of the last successful prepare.
    const RenderSetup& setup() const { return current; }
    bool isPrepared() const { return prepared; }

    // Where input audio comes from; empty: silence. Kept until replaced. [main-thread, not while
    // rendering]
    void setInput(InputSource source);

    // One render call of frames frames (at most setup().maxFrames) with events (may be null); when
    // it succeeds the sample time advances by frames. Answers the audio unit's status; the host's own failures
    // (not prepared, too many frames) answer kAudioUnitErr_Uninitialized /
    // kAudioUnitErr_TooManyFramesToProcess without calling it. Never allocates or locks itself.
    // [render-thread; here: the thread that prepared]
    platform::OSStatus renderBlock(uint32 frames, const platform::AURenderEvent* events = nullptr);

    // Renders frames frames from the current position in calls of at most setup().maxFrames, each
    // with the events of schedule (may be null) at the positions it covers, and appends every
    // output channel's samples to channels (given one vector per output channel first; room for
    // all frames is made before rendering). Stops at the first failing call and answers its
    // status (position() is where it
    // started); channels then hold the frames of the calls before it. [the thread that prepared]
    platform::OSStatus renderFrames(uint64 frames, RenderSchedule* schedule, std::vector<std::vector<float>>& channels);

    // The rendered output bus after a render call: its channel count and channel j's samples (the
    // frames of the last call). [any-thread, not while rendering]
    uint32 outputChannelCount() const { return outputChannels; }
    const float* output(uint32 channel) const;
    // The input bus's channel count as prepared (0 when the audio unit has no such bus).
    uint32 inputChannelCount(uint32 bus) const;
    // Frames rendered since prepare: the sample time of the next render call.
    uint64 position() const { return samplePosition; }

    // Runs what the audio unit handed to the main thread (its parameter timer included).
    // [main-thread]
    void idle();

private:
    OfflineHost() = default;
    platform::OSStatus pullInput(platform::AUAudioFrameCount frames, platform::NSInteger bus,
                                 platform::AudioBufferList* list);

    std::shared_ptr<platform::AUAudioUnit> hosted;
    std::shared_ptr<AUv3Wrapper> wrapper;
    RenderSetup current;
    bool prepared = false;
    InputSource input;
    uint64 samplePosition = 0;

    // Made by prepare.
    uint32 outputChannels = 0;
    platform::AudioBufferListPtr outputList;
    std::vector<std::vector<float>> outputMemory;      // per output channel
    std::vector<std::vector<std::vector<float>>> inputMemory; // per input bus and channel
    std::vector<std::vector<float*>> inputPointers;    // per input bus: channel pointers for the source
    platform::AURenderPullInputBlock pullBlock;
};

// The places a plug-in would be searched for, before any load, when bundlePath is the main
// bundle, in order, each with what is there: "searched <path> (not there) and <path> (present, but
// it did not load: ...)"; the bundle around this program's code comes last when it is another one
// and the loader searches it. (After a load, MOXBundle::searchText tells what was found.)
// [any-thread]
std::string pluginSearchText(const std::string& bundlePath);

// A statement of a render status for people, e.g. "kAudioUnitErr_Uninitialized (-10867)".
// [any-thread]
std::string renderStatusText(platform::OSStatus status);

} // namespace Orvanne::Mox
