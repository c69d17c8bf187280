// The MIDI transposer module: its entry points come from orvanne_examples_module_entry.
#include "examples/midieffect/factory.h"
#include "examples/moduleentry.h"

namespace Orvanne::Examples {

FUnknown* createModuleFactory() { return MidiEffect::createFactory(); }

} // namespace Orvanne::Examples
