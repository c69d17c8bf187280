#include "wrapper/moxbundle.h"

#include "hosting/plugincall.h"
#include "platform/nsbundle.h"

#include <mutex>
#include <vector>

namespace Orvanne::Mox {
namespace {

constexpr const char* pluginName = "plugin.mox3";
constexpr const char* extensionName = "auv3.appex";

// <bundle>/Contents/PlugIns/plugin.mox3; null when the bundle has no plug-ins folder.
std::shared_ptr<platform::NSURL> pluginInside(const platform::NSBundle& bundle) {
    const auto plugIns = bundle.builtInPlugInsURL();
    return plugIns ? plugIns->URLByAppendingPathComponent(pluginName) : nullptr;
}

template <class Function>
Function lookUp(platform::CFBundleRef bundle, const char* name) {
    return reinterpret_cast<Function>(platform::CFBundleGetFunctionPointerForName(bundle, name));
}

// A module may keep the bundle reference its bundleEntry received and use it at any time later,
// so such a reference is never released. Held here, reachable for the life of the process (a
// leak checker would otherwise report it once its loader is gone); the list itself is never
// freed, so that no module's static destructor outlives it.
void keepForProcess(platform::CFBundleRef bundle) {
    static std::mutex mutex;
    static auto* const kept = new std::vector<platform::CFBundleRef>;
    std::lock_guard<std::mutex> lock(mutex);
    kept->push_back(bundle);
}

} // namespace

MOXBundle::MOXBundle() { isLoaded = init(); }

const MOXBundle& MOXBundle::shared() {
    // Thread-safe once: concurrent first callers wait for the one that loads.
    static const MOXBundle instance;
    return instance;
}

FUnknown* MOXBundle::pluginFactory() const {
    if (!isLoaded || !getPluginFactoryProc) return nullptr;
    return callPlugin("GetPluginFactory", nullptr, [this] { return getPluginFactoryProc(); });
}

std::shared_ptr<platform::NSBundle> MOXBundle::codeBundle() {
    // A function of internal linkage: an exported one could be interposed by the program's own
    // copy of the wrapper and so name the program's bundle.
    return platform::NSBundle::bundleForAddress(reinterpret_cast<const void*>(&pluginInside));
}

bool MOXBundle::init() {
    const auto mainBundle = platform::NSBundle::mainBundle();
    if (mainBundle) {
        if (const auto plugIn = pluginInside(*mainBundle); plugIn && loadBundle(plugIn)) return true;
        const auto plugIns = mainBundle->builtInPlugInsURL();
        const auto extension =
            plugIns ? platform::NSBundle::bundleWithURL(plugIns->URLByAppendingPathComponent(extensionName)) : nullptr;
        if (const auto plugIn = extension ? pluginInside(*extension) : nullptr; plugIn && loadBundle(plugIn))
            return true;
    }
    // Loaded into a host's process, the host's bundle is the main bundle: the plug-in then lies in
    // the bundle around this code (the extension's own). Not the main bundle a second time.
    const auto own = codeBundle();
    if (!own || (mainBundle && own->bundlePath() == mainBundle->bundlePath())) return false;
    const auto plugIn = pluginInside(*own);
    return plugIn && loadBundle(plugIn);
}

bool MOXBundle::loadBundle(const std::shared_ptr<platform::NSURL>& url) {
    const platform::CFBundleRef candidate = platform::CFBundleCreate(platform::kCFAllocatorDefault, url);
    if (!candidate) return false;
    const bool loaded = platform::CFBundleLoadExecutable(candidate);
    const auto entryPoint = loaded ? lookUp<BundleEntryProc>(candidate, "bundleEntry") : nullptr;
    const auto exitPoint = lookUp<BundleExitProc>(candidate, "bundleExit");
    const auto factoryPoint = lookUp<GetPluginFactoryProc>(candidate, "GetPluginFactory");
    if (!entryPoint || !exitPoint || !factoryPoint) {
        platform::CFRelease(candidate); // no module has seen it
        return false;
    }
    // From here the module holds the reference, also when its entry refuses: a later attempt
    // leaves this one's alive too, and the code of both stays loaded.
    keepForProcess(candidate);
    bundle = candidate;
    bundleEntryProc = entryPoint;
    bundleExitProc = exitPoint;
    getPluginFactoryProc = factoryPoint;
    // An entry that throws refuses the module.
    return callPlugin("bundleEntry", false, [this] { return bundleEntryProc(bundle); });
}

} // namespace Orvanne::Mox

extern "C" __attribute__((visibility("default"))) Orvanne::FUnknown* GetPluginFactory() {
    return Orvanne::Mox::MOXBundle::shared().pluginFactory();
}
