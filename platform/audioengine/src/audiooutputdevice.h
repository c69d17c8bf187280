// AudioOutputDevice: where an engine's render plan goes. A device is opened with its format
// decided (rate, channels, block size), started with a plan, and stopped, all on the main thread;
// its own thread (or the sound system's) renders the plan.
#pragma once

#include "renderplan.h"

#include "platform/audiooutputchoice.h"
#include "platform/nserror.h"

#include <string>

namespace platform {

class AudioOutputDevice {
public:
    virtual ~AudioOutputDevice() = default;

    // The format and the text: [main-thread]
    virtual AudioOutputChoice::Kind kind() const = 0;
    virtual double sampleRate() const = 0;
    virtual std::uint32_t channelCount() const = 0;
    virtual AUAudioFrameCount framesPerBlock() const = 0;
    // For the log and AVAudioEngine::outputDescription.
    virtual std::string description() const = 0;

    // Starts rendering plan, which outlives the device's running. [main-thread]
    virtual bool start(RenderPlan& plan, NSError* outError) = 0;
    // Stops rendering and waits until the plan is no longer rendered. [main-thread]
    virtual void stop() = 0;
    // Whether the device has ended by itself (a file output at its maximum length). [any-thread]
    virtual bool finished() const { return false; }
};

} // namespace platform
