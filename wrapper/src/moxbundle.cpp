#include "wrapper/moxbundle.h"

#include "platform/nsbundle.h"

namespace Orvanne::Mox {
namespace {

constexpr const char* pluginName = "plugin.mox3";
constexpr const char* extensionName = "auv3.appex";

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

bool MOXBundle::init() {
    const auto mainBundle = platform::NSBundle::mainBundle();
    if (!mainBundle) return false;
    const auto plugIns = mainBundle->builtInPlugInsURL();
    if (!plugIns) return false;
    if (loadBundle(plugIns->URLByAppendingPathComponent(pluginName))) return true;

    const auto extension = platform::NSBundle::bundleWithURL(plugIns->URLByAppendingPathComponent(extensionName));
    if (!extension) return false;
    const auto extensionPlugIns = extension->builtInPlugInsURL();
    if (!extensionPlugIns) return false;
    return loadBundle(extensionPlugIns->URLByAppendingPathComponent(pluginName));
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
