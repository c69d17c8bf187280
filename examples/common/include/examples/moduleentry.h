// The module entry points of an example plug-in (bundleEntry, bundleExit, GetPluginFactory) come
// from the target orvanne_examples_module_entry; the module supplies only its factory.
#pragma once

#include "orvanne/funknown.h"

namespace Orvanne::Examples {

// Defined by each module: its factory, holding one reference for the caller. Called once, by the
// first GetPluginFactory; the module keeps that factory until the process ends. [any-thread]
FUnknown* createModuleFactory();

} // namespace Orvanne::Examples
