// FactoryPresets: the plug-in's factory presets (its first program list), the preset last
// selected, and the program-change parameter of each MIDI channel of event input bus 0.
//
// Thread rule: load runs once on the creating thread; everything else belongs to the main
// thread (the audio unit hands calls from other threads to the main queue, waiting). A factory
// preset reaches the processor through the engine's hostToProcessor lane and the edit controller
// directly; the per-channel program-change parameters are written into the engine's MPE context
// before render calls open.
#pragma once

#include "orvanne/mox/editcontroller.h"
#include "platform/auaudiounit.h"
#include "wrapper/parameterbridge.h"
#include "wrapper/renderengine.h"

#include <memory>

namespace Orvanne::Mox {

class FactoryPresets {
public:
    FactoryPresets(RenderEngine& engine, ParameterBridge& parameters) : engine(engine), parameters(parameters) {}
    FactoryPresets(const FactoryPresets&) = delete;
    FactoryPresets& operator=(const FactoryPresets&) = delete;

    // [creating thread] Reads the presets and the per-channel program-change parameters of
    // controller (not owned; null: none), and tells the bridge the factory program parameter.
    void loadPresetList(IEditController* controller);
    // [any-thread] The unit that handles MIDI channel `channel` of event input bus 0 and its
    // program list; false (both -1, or the list -1) when there is none.
    bool getProgramListAndUnit(int32 channel, int32& unitId, int32& programListId) const;

    // [main-thread]
    std::shared_ptr<const platform::AUAudioUnitPresetArray> presets() const { return factoryPresetsVar; }
    // [main-thread] The host's own preset when it chose one, else the factory preset last chosen.
    std::shared_ptr<platform::AUAudioUnitPreset> current() const;
    // [main-thread] A factory preset is sent to processor and edit controller; a host preset is
    // only remembered.
    void select(std::shared_ptr<platform::AUAudioUnitPreset> preset);

    // [main-thread] The plug-in's program count, the factory program-change parameter (-1 without
    // one) and the preset last selected.
    int32 programCount() const { return numPresets; }
    int32 programParameter() const { return factoryProgramChangedID; }
    std::shared_ptr<platform::AUAudioUnitPreset> selected() const { return currentPresetValue; }

private:
    RenderEngine& engine;
    ParameterBridge& parameters;
    IEditController* controller = nullptr;
    std::shared_ptr<platform::AUAudioUnitPresetArray> factoryPresetsVar;
    int32 numPresets = 0;
    int32 factoryProgramChangedID = -1;
    // The preset last selected (the audio unit's property of that name is current()).
    std::shared_ptr<platform::AUAudioUnitPreset> currentPresetValue;
    int64 currentFactoryPresetIndex = 0;
};

} // namespace Orvanne::Mox
