// The instrument module: its entry points come from orvanne_examples_module_entry.
#include "examples/moduleentry.h"
#include "examples/instrument/factory.h"

namespace Orvanne::Examples {

FUnknown* createModuleFactory() { return Instrument::createFactory(); }

} // namespace Orvanne::Examples
