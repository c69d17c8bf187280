/*
 * Builds the list of classes a host can create, the processor and its controller, each with its
 * id, category, name and create function, and hands it over in a new factory.
 */
#include "examples/instrument/factory.h"

#include "examples/pluginfactory.h"
#include "examples/instrument/controller.h"
#include "examples/instrument/ids.h"
#include "examples/instrument/processor.h"

namespace Orvanne::Examples::Instrument {

// The two ids differ in their third word; they must stay distinct, as each is the key its class is
// listed under.
const FUID processorClassId(0x4F72766EU, 0x496E7374U, 0x50726F63U, 0x00000001U);
const FUID controllerClassId(0x4F72766EU, 0x496E7374U, 0x43747231U, 0x00000001U);

FUnknown* createFactory() {
    std::vector<ClassEntry> classes;
    classes.push_back({processorClassId, audioModuleClassCategory, "Orvanne Example Instrument", "Instrument|Synth",
                       &Processor::create});
    classes.push_back({controllerClassId, componentControllerClassCategory, "Orvanne Example Instrument Controller",
                       "", &Controller::create});
    return static_cast<IPluginFactory2*>(
        new PluginFactory({"Orvanne Examples", "https://orvanne.invalid", "", "1.0.0"}, std::move(classes)));
}

} // namespace Orvanne::Examples::Instrument
