// PluginState: the full state, the dictionary hosts save in their documents. Besides the
// platform's own entries it holds the two halves' saved states as opaque byte buffers:
//   "Processor State"   what the processing component's saveState wrote (required to load)
//   "Controller State"  what the edit controller's saveState wrote (optional: without it the
//                       controller still reads the processor's state)
//
// Thread rule: main-thread only (the audio unit hands calls from other threads to the main queue,
// waiting); it keeps no state of its own besides the plug-in's halves, set on the creating thread.
#pragma once

#include "orvanne/iptr.h"
#include "orvanne/mox/audioprocessor.h"
#include "orvanne/mox/editcontroller.h"
#include "platform/nsdictionary.h"
#include "wrapper/parameterbridge.h"

#include <memory>

namespace Orvanne::Mox {

class PluginState {
public:
    explicit PluginState(ParameterBridge& parameters) : parameters(parameters) {}
    PluginState(const PluginState&) = delete;
    PluginState& operator=(const PluginState&) = delete;

    // [creating thread] The plug-in's halves (not owned), either may be null.
    void attach(IAudioProcessor* processor, IEditController* controller);
    // Drops the halves before the owner releases them. [destroying thread]
    void close() { attach(nullptr, nullptr); }

    // [main-thread] platformState's entries plus both blobs (empty ones when a half cannot save).
    std::shared_ptr<platform::NSDictionary> save(const std::shared_ptr<platform::NSDictionary>& platformState) const;
    // [main-thread] Loads both blobs into the plug-in (nothing without a processor state); the
    // tree and the bypass state follow. False when there is no processor state to load.
    bool load(const platform::NSDictionary& state);

private:
    ParameterBridge& parameters;
    IAudioProcessor* audioProcessor = nullptr;
    IEditController* editController = nullptr;
};

} // namespace Orvanne::Mox
