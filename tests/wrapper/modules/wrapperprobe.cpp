// The wrapper's module loader inside a module of its own, as it is inside an extension that a host
// loads: the host's bundle is the main bundle, and the probe's bundle is the one around this code.
#include "wrapper/moxbundle.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void copyOut(const std::string& text, char* out, std::size_t size) {
    if (!out || size == 0) return;
    std::strncpy(out, text.c_str(), size - 1);
    out[size - 1] = '\0';
}

} // namespace

// Runs a fresh loader. Answers whether it loaded a module, and writes the file of the module it
// loaded (empty when none) to loadedFrom.
PROBE_EXPORT bool probeLoad(char* loadedFrom, std::size_t size) {
    const Orvanne::Mox::MOXBundle loader;
    std::string file;
    // Every loading-test module exports testModuleEntryCalls: its address tells the module's file.
    if (void* symbol = platform::CFBundleGetFunctionPointerForName(loader.bundle, "testModuleEntryCalls")) {
        Dl_info info{};
        if (dladdr(symbol, &info) && info.dli_fname) file = info.dli_fname;
    }
    copyOut(file, loadedFrom, size);
    return loader.isLoaded;
}

// Whether the probe's loaders search the bundle around its code (MOXBundle::setSearchesCodeBundle).
PROBE_EXPORT void probeSetSearchesCodeBundle(bool searches) {
    Orvanne::Mox::MOXBundle::setSearchesCodeBundle(searches);
}

// The bundle the loader takes for the one around its own code.
PROBE_EXPORT void probeCodeBundle(char* path, std::size_t size) {
    const auto bundle = Orvanne::Mox::MOXBundle::codeBundle();
    copyOut(bundle ? bundle->bundlePath() : std::string(), path, size);
}
