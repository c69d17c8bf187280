#include "examples/effect/effectfactory.h"

#include "examples/effect/effectcontroller.h"
#include "examples/effect/effectids.h"
#include "examples/effect/effectprocessor.h"
#include "examples/pluginfactory.h"

namespace Orvanne::Examples::Effect {

const FUID& processorClassId() {
    static const FUID id(0x6F72764Eu, 0x45464658u, 0x50524F43u, 0x00000001u);
    return id;
}

const FUID& controllerClassId() {
    static const FUID id(0x6F72764Eu, 0x45464658u, 0x4354524Cu, 0x00000001u);
    return id;
}

FUnknown* createEffectFactory() {
    VendorInfo vendor{"Orvanne", "https://orvanne.example", "plugins@orvanne.example", "1.0.0"};
    std::vector<ClassEntry> classes{
        {processorClassId(), audioModuleClassCategory, "Example Effect", "Fx|Filter", &EffectProcessor::create},
        {controllerClassId(), componentControllerClassCategory, "Example Effect Controller", "",
         &EffectController::create},
    };
    return static_cast<IPluginFactory2*>(new PluginFactory(std::move(vendor), std::move(classes)));
}

} // namespace Orvanne::Examples::Effect
