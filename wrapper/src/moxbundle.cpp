#include "wrapper/moxbundle.h"

#include "platform/nsbundle.h"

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

} // namespace

MOXBundle::MOXBundle() { isLoaded = init(); }

MOXBundle::~MOXBundle() {
    if (bundle) platform::CFRelease(bundle);
}

const MOXBundle& MOXBundle::shared() {
    // Thread-safe once: concurrent first callers wait for the one that loads.
    static const MOXBundle instance;
    return instance;
}

FUnknown* MOXBundle::pluginFactory() const {
    if (!isLoaded || !getPluginFactoryProc) return nullptr;
    return getPluginFactoryProc();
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
    // A second attempt replaces the reference of the first; code it loaded stays loaded.
    if (bundle) platform::CFRelease(bundle);
    bundle = platform::CFBundleCreate(platform::kCFAllocatorDefault, url);
    if (!bundle) return false;
    if (!platform::CFBundleLoadExecutable(bundle)) return false;
    bundleEntryProc = lookUp<BundleEntryProc>(bundle, "bundleEntry");
    if (!bundleEntryProc) return false;
    bundleExitProc = lookUp<BundleExitProc>(bundle, "bundleExit");
    if (!bundleExitProc) return false;
    getPluginFactoryProc = lookUp<GetPluginFactoryProc>(bundle, "GetPluginFactory");
    if (!getPluginFactoryProc) return false;
    return bundleEntryProc(bundle);
}

} // namespace Orvanne::Mox

extern "C" __attribute__((visibility("default"))) Orvanne::FUnknown* GetPluginFactory() {
    return Orvanne::Mox::MOXBundle::shared().pluginFactory();
}
