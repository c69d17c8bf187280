/*
 * Builds the factory that offers a host the effect's processor and its controller, each as a class
 * id paired with its create function.
 */
#include "examples/effect/effectfactory.h"

#include "examples/effect/effectcontroller.h"
#include "examples/effect/effectids.h"
#include "examples/effect/effectprocessor.h"
#include "examples/pluginfactory.h"

namespace Orvanne::Examples::Effect {

FUnknown* createEffectFactory() {
    VendorInfo vendor{"Orvanne", "https://orvanne.example", "plugins@orvanne.example", "1.0.0"};
    // The controller's id must be the one the processor reports from controllerClassId.
    std::vector<ClassEntry> classes{
        {processorClassId(), audioModuleClassCategory, "Example Effect", "Fx|Filter", &EffectProcessor::create},
        {controllerClassId(), componentControllerClassCategory, "Example Effect Controller", "",
         &EffectController::create},
    };
    return static_cast<IPluginFactory2*>(new PluginFactory(std::move(vendor), std::move(classes)));
}

} // namespace Orvanne::Examples::Effect
