/*
 * Builds the module's class list, pairing each class identifier with its category, display name
 * and create function, and hands the list to a new PluginFactory. It also defines the two
 * identifiers that ids.h declares.
 */
#include "examples/midieffect/factory.h"

#include "examples/midieffect/controller.h"
#include "examples/midieffect/ids.h"
#include "examples/midieffect/processor.h"
#include "examples/pluginfactory.h"

namespace Orvanne::Examples::MidiEffect {

// The two identifiers differ in their third word alone.
const FUID processorClassId(0x4F72766EU, 0x4D696469U, 0x50726F63U, 0x00000001U);
const FUID controllerClassId(0x4F72766EU, 0x4D696469U, 0x43747231U, 0x00000001U);

FUnknown* createFactory() {
    std::vector<ClassEntry> classes;
    classes.push_back({processorClassId, audioModuleClassCategory, "Orvanne Example MIDI Transposer", "Tools|MIDI",
                       &Processor::create});
    classes.push_back({controllerClassId, componentControllerClassCategory,
                       "Orvanne Example MIDI Transposer Controller", "", &Controller::create});
    // The cast names the interface through which the new object is turned into the returned
    // FUnknown pointer.
    return static_cast<IPluginFactory2*>(
        new PluginFactory({"Orvanne Examples", "https://orvanne.invalid", "", "1.0.0"}, std::move(classes)));
}

} // namespace Orvanne::Examples::MidiEffect
