// The entry points of an example module; see examples/moduleentry.h.
#include "examples/moduleentry.h"

#include "orvanne/pluginbase.h"

namespace {

// The module's one factory, made by the first request; the module is never unloaded, so it is
// never released.
Orvanne::FUnknown* moduleFactory() {
    static Orvanne::FUnknown* const factory = Orvanne::Examples::createModuleFactory();
    return factory;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) bool bundleEntry(void*) { return true; }

__attribute__((visibility("default"))) bool bundleExit() { return true; }

__attribute__((visibility("default"))) Orvanne::FUnknown* GetPluginFactory() {
    Orvanne::FUnknown* factory = moduleFactory();
    if (factory) factory->addRef();
    return factory;
}

} // extern "C"
