/*
 * Builds ready-made plug-in configurations (a stereo effect, an instrument, and a single-object
 * variant of the effect) and an audio callback that copies input to output. The builders return a
 * fresh PluginConfig by value, so a test can alter its copy without affecting another test. Ids
 * inside a configuration refer to one another: parameters name units, a unit names a program list,
 * and the MIDI and physical mappings name parameters and expression types. Changing such an id
 * means changing it wherever it is referred to.
 */
#include "testsupport/mockpresets.h"

#include "orvanne/mox/midimapping.h"
#include "orvanne/pluginbase.h"
#include "testsupport/bytes.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

using namespace Orvanne;
using namespace Orvanne::Mox;
using testsupport::bytesOf;

// The four ids share their first two words. The third word separates effect from instrument, the
// last separates component (1) from controller (2).
const FUID stereoEffectComponentClass(0x4F52564Eu, 0x4D4F434Bu, 0x45464601u, 0x00000001u);
const FUID stereoEffectControllerClass(0x4F52564Eu, 0x4D4F434Bu, 0x45464601u, 0x00000002u);
const FUID instrumentComponentClass(0x4F52564Eu, 0x4D4F434Bu, 0x494E5301u, 0x00000001u);
const FUID instrumentControllerClass(0x4F52564Eu, 0x4D4F434Bu, 0x494E5301u, 0x00000002u);

namespace {


// Replaces the whole class list. The component has to stay first, because singleObjectConfig()
// cuts the list down to its first entry.
void addClasses(PluginConfig& config, const FUID& component, const FUID& controller, const std::string& name) {
    config.factory.classes = {
        {component, audioModuleClassCategory, name, MockClassKind::component},
        {controller, componentControllerClassCategory, name + " Controller", MockClassKind::controller},
    };
    // The component names the same controller id that the factory lists, so a host that follows it
    // finds a class in the factory.
    config.component.controllerClassId = controller;
}

} // namespace

PluginConfig stereoEffectConfig() {
    PluginConfig config;
    addClasses(config, stereoEffectComponentClass, stereoEffectControllerClass, "Mock Stereo Effect");

    config.component.audioInputs = {{"Stereo In", arrangementStereo}};
    config.component.audioOutputs = {{"Stereo Out", arrangementStereo}};
    // The component's bytes differ from the controller's, here and in the instrument, so a mix-up
    // of the two states shows up in a comparison.
    config.component.stateBytes = bytesOf("CSTATE");

    ControllerConfig& c = config.controller;
    c.answersController2 = true;
    c.answersUnitInfo = true;
    c.parameters = {
        makeParameter(100, "Gain", 1, ParameterInfo::flagAutomatable, 0, 0.5, "dB"),
        makeParameter(101, "Cutoff", 2, ParameterInfo::flagAutomatable, 0, 1.0, "Hz"),
        makeParameter(102, "Bypass", rootUnitId, ParameterInfo::flagAutomatable | ParameterInfo::flagBypass, 1, 0.0),
        makeParameter(500, "Program", 1, ParameterInfo::flagProgramChange | ParameterInfo::flagList, 2, 0.0),
    };
    // The units form a chain: Root, Main below it, Filter below Main. The 100 on Main is the id of
    // the program list set next; it merely happens to equal the id of the Gain parameter.
    c.units = {
        makeUnit(rootUnitId, -1, "Root"),
        makeUnit(1, rootUnitId, "Main", 100),
        makeUnit(2, 1, "Filter"),
    };
    c.programLists = {{100, "Factory", {"Init", "Warm", "Bright"}}};
    c.channelUnits = {{mediaTypeEvent, directionInput, 0, -1, 1}};
    c.stateBytes = bytesOf("ESTATE");
    c.editor = ViewConfig{};
    return config;
}

PluginConfig instrumentConfig() {
    PluginConfig config;
    addClasses(config, instrumentComponentClass, instrumentControllerClass, "Mock Instrument");

    config.component.audioOutputs = {{"Main Out", arrangementStereo}};
    config.component.eventInputs = {{"Events", arrangementEmpty, 16}};
    config.component.stateBytes = bytesOf("ISTATE");

    ControllerConfig& c = config.controller;
    c.answersController2 = true;
    c.answersMidiMapping = true;
    c.answersNoteExpression = true;
    c.answersPhysicalUIMapping = true;
    c.parameters = {
        makeParameter(200, "Volume", rootUnitId, ParameterInfo::flagAutomatable, 0, 0.8),
        makeParameter(201, "Pitch Bend", rootUnitId, ParameterInfo::flagAutomatable, 0, 0.5),
        makeParameter(202, "Mod Wheel", rootUnitId, ParameterInfo::flagAutomatable, 0, 0.0),
    };
    // The last number in a row is a parameter id from the list above: pitch bend drives 201, and
    // controller 1, the MIDI modulation wheel, drives 202.
    c.midiAssignments = {{0, -1, controllerPitchBend, 201}, {0, -1, 1, 202}};
    c.noteExpressions = {
        makeNoteExpression(noteExpressionVolume, "Volume", 0.0, 1.0, 0.5),
        makeNoteExpression(noteExpressionTuning, "Tuning", -120.0, 120.0, 0.0),
        makeNoteExpression(noteExpressionBrightness, "Brightness", 0.0, 1.0, 0.5),
    };
    // The expression types used here are the three declared in noteExpressions; removing one there
    // leaves a mapping here without its type.
    c.physicalUIMappings = {
        {physicalUIXMovement, noteExpressionTuning},
        {physicalUIYMovement, noteExpressionBrightness},
        {physicalUIPressure, noteExpressionVolume},
    };
    c.stateBytes = bytesOf("IESTATE");
    c.editor = ViewConfig{};
    return config;
}

PluginConfig singleObjectConfig() {
    PluginConfig config = stereoEffectConfig();
    config.singleObject = true;
    // addClasses() put the component first, so this drops the controller class and keeps the
    // effect's component id.
    config.factory.classes.resize(1);
    config.factory.classes[0].name = "Mock Single Object";
    config.component.controllerClassIdResult = resultFalse; // there is no separate controller
    return config;
}

ProcessCallback passThrough() {
    return [](ProcessData& data) -> ResultCode {
        // A call with another sample size or without bus arrays leaves the outputs as they were
        // and still reports success.
        if (data.symbolicSampleSize != sampleSize32 || !data.inputs || !data.outputs) return resultOk;
        // Surplus buses are left alone: with one input and two outputs, the second output keeps
        // its old content. The same holds for channels below.
        const int32 buses = std::min(data.numInputs, data.numOutputs);
        for (int32 b = 0; b < buses; ++b) {
            const AudioBusBuffers& in = data.inputs[b];
            const AudioBusBuffers& out = data.outputs[b];
            if (!in.channelBuffers32 || !out.channelBuffers32) continue;
            const int32 channels = std::min(in.numChannels, out.numChannels);
            for (int32 c = 0; c < channels; ++c) {
                const float* source = in.channelBuffers32[c];
                float* target = out.channelBuffers32[c];
                // Equal pointers mean in-place processing, where nothing needs copying; memmove
                // also copes with buffers that partly overlap. The sample count is checked because
                // a negative one would turn into a huge size in the cast.
                if (source && target && source != target && data.numSamples > 0)
                    std::memmove(target, source, static_cast<std::size_t>(data.numSamples) * sizeof(float));
            }
        }
        return resultOk;
    };
}

} // namespace testsupport
