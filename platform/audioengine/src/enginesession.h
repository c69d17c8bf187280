// EngineSession: one run of an engine, from start to stop. Starting decides the chain's formats,
// opens the output device, allocates the audio units' render resources, builds the render plan
// and starts the device; ending stops the device, then deallocates. A graph change while running
// ends the session and starts another.
#pragma once

#include "audiooutputdevice.h"
#include "outputlevelmeter.h"
#include "renderplan.h"

#include "platform/avaudioengine.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class AUAudioUnit;

class EngineSession {
public:
    // The chain that reaches the output node, from its first node (a player or an instrument) to the
    // one joined to the output, each with the format of its connection onward. [main-thread]
    struct Link {
        std::shared_ptr<AVAudioNode> node;
        std::shared_ptr<AVAudioFormat> formatOnward;
    };
    static std::vector<Link> chainOf(const AVAudioEngine& engine);

    // Null with an error (nothing left allocated or running) when something refuses. [main-thread]
    static std::unique_ptr<EngineSession> start(const AVAudioEngine& engine, NSError* outError);
    // Stops the device, deallocates the audio units, logs their failed render calls and the output
    // samples that were not finite numbers. [main-thread]
    ~EngineSession();

    // [main-thread]
    const AudioOutputDevice& device() const { return *outputDevice; }
    const RenderPlan& plan() const { return *renderPlan; }
    const OutputLevelMeter& meter() const { return *levelMeter; }

private:
    EngineSession() = default;

    std::unique_ptr<AudioOutputDevice> outputDevice;
    std::unique_ptr<OutputLevelMeter> levelMeter; // outlives the plan, which measures into it
    std::unique_ptr<RenderPlan> renderPlan;
    std::vector<std::shared_ptr<AUAudioUnit>> allocated;
};

} // namespace platform
