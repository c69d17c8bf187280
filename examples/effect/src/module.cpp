// The module "plugin.mox3" of the example effect: its entry points come from
// orvanne_examples_module_entry, its factory from here.
#include "examples/effect/effectfactory.h"
#include "examples/moduleentry.h"

namespace Orvanne::Examples {

FUnknown* createModuleFactory() { return Effect::createEffectFactory(); }

} // namespace Orvanne::Examples
