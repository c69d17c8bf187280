// A plug-in module for the loading tests. Compile definitions choose how it misbehaves:
//   MODULE_ENTRY_RESULT  what bundleEntry answers (default true)
//   MODULE_ENTRY_THROWS  bundleEntry throws instead
//   MODULE_NO_ENTRY, MODULE_NO_EXIT, MODULE_NO_FACTORY  leave that entry point out
// Its GetPluginFactory forwards to testHostPluginFactory() of the program that loaded it (when
// that program exports one), so tests can hand the wrapper a mock plug-in through a real module.
#include <dlfcn.h>

#include <atomic>
#include <stdexcept>

#ifndef MODULE_ENTRY_RESULT
#define MODULE_ENTRY_RESULT true
#endif

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The entry points keep the exact types the loader calls them through (pluginbase.h): a call
// through a pointer of another function type is undefined.
namespace Orvanne {
class FUnknown;
}

namespace {
// Hosts may ask for the factory from several threads at once.
std::atomic<int> entryCalls{0};
std::atomic<int> factoryCalls{0};
// The bundle reference bundleEntry received, kept as a plug-in keeps it to find its resources.
std::atomic<void*> keptBundle{nullptr};
} // namespace

#ifndef MODULE_NO_ENTRY
MODULE_EXPORT bool bundleEntry(void* bundle) {
    ++entryCalls;
    keptBundle = bundle;
#ifdef MODULE_ENTRY_THROWS
    throw std::runtime_error("test module: bundleEntry fails");
#else
    return bundle != nullptr && MODULE_ENTRY_RESULT;
#endif
}
#endif

#ifndef MODULE_NO_EXIT
MODULE_EXPORT bool bundleExit() { return true; }
#endif

#ifndef MODULE_NO_FACTORY
MODULE_EXPORT Orvanne::FUnknown* GetPluginFactory() {
    ++factoryCalls;
    using HostFactory = Orvanne::FUnknown* (*)();
    auto host = reinterpret_cast<HostFactory>(dlsym(RTLD_DEFAULT, "testHostPluginFactory"));
    return host ? host() : nullptr;
}
#endif

// How often the entry points ran, for the tests.
MODULE_EXPORT int testModuleEntryCalls() { return entryCalls.load(); }
MODULE_EXPORT int testModuleFactoryCalls() { return factoryCalls.load(); }
// The bundle reference bundleEntry received, or null.
MODULE_EXPORT void* testModuleBundle() { return keptBundle.load(); }
