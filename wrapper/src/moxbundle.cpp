#include "wrapper/moxbundle.h"

#include "hosting/plugincall.h"
#include "platform/nsbundle.h"

#include <atomic>
#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace Orvanne::Mox {
namespace {

constexpr const char* pluginName = "plugin.mox3";
constexpr const char* extensionName = "auv3.appex";

std::atomic<bool> codeBundleSearched{true};

// <bundle>/Contents/PlugIns/plugin.mox3; null when the bundle has no plug-ins folder.
std::shared_ptr<platform::NSURL> pluginInside(const platform::NSBundle& bundle) {
    const auto plugIns = bundle.builtInPlugInsURL();
    return plugIns ? plugIns->URLByAppendingPathComponent(pluginName) : nullptr;
}

// The same place as a path, also where there is no such folder, for messages.
std::string placeInside(const std::string& bundlePath) { return bundlePath + "/Contents/PlugIns/" + pluginName; }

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

// The loader's reason without the "cannot load <file>: " that the attempt's module names already.
std::string loaderReason(const platform::NSError& error, const std::string& module) {
    std::string text = error.localizedDescription();
    const std::string prefix = "cannot load " + module + ": ";
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    return text;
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

bool MOXBundle::codeIsALoadedModule() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&pluginInside), &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return false;
    std::error_code error;
    const auto code = std::filesystem::weakly_canonical(info.dli_fname, error);
    if (error) return false;
    const auto program = std::filesystem::weakly_canonical(std::filesystem::read_symlink("/proc/self/exe", error), error);
    return !error && code != program;
}

void MOXBundle::setSearchesCodeBundle(bool searches) { codeBundleSearched.store(searches); }

bool MOXBundle::searchesCodeBundle() { return codeBundleSearched.load(); }

std::string MOXBundle::searchText() const {
    if (tried.empty()) return "searched nothing: there is no bundle to search";
    std::string text = "searched ";
    for (std::size_t i = 0; i < tried.size(); ++i) {
        const ModuleLoadAttempt& attempt = tried[i];
        if (i > 0) text += i + 1 == tried.size() ? " and " : ", ";
        const std::string outcome = attempt.failure.empty() ? "loaded" : attempt.failure;
        text += attempt.place + " (" + (attempt.module.empty() ? outcome : attempt.module + ": " + outcome) + ")";
    }
    return text;
}

bool MOXBundle::init() {
    const auto mainBundle = platform::NSBundle::mainBundle();
    // Loaded into a host's process, the host's bundle is the main bundle: an extension's plug-in
    // then lies in the bundle around this code (the extension's own), and nowhere else.
    if (searchesCodeBundle() && codeIsALoadedModule()) {
        const auto own = codeBundle();
        if (own && (!mainBundle || own->bundlePath() != mainBundle->bundlePath()))
            return tryPlace(placeInside(own->bundlePath()), pluginInside(*own));
    }
    if (mainBundle) {
        if (tryPlace(placeInside(mainBundle->bundlePath()), pluginInside(*mainBundle))) return true;
        const auto plugIns = mainBundle->builtInPlugInsURL();
        const auto extension =
            plugIns ? platform::NSBundle::bundleWithURL(plugIns->URLByAppendingPathComponent(extensionName)) : nullptr;
        const std::string extensionPath = mainBundle->bundlePath() + "/Contents/PlugIns/" + extensionName;
        if (tryPlace(placeInside(extensionPath), extension ? pluginInside(*extension) : nullptr)) return true;
    }
    return false;
}

bool MOXBundle::tryPlace(const std::string& path, const std::shared_ptr<platform::NSURL>& url) {
    ModuleLoadAttempt attempt{path, "", ""};
    bool loaded = false;
    if (url)
        loaded = loadBundle(url, attempt);
    else
        attempt.failure = "not there";
    if (loaded) loadedFile = attempt.module;
    tried.push_back(std::move(attempt));
    return loaded;
}

bool MOXBundle::loadBundle(const std::shared_ptr<platform::NSURL>& url, ModuleLoadAttempt& attempt) {
    const platform::CFBundleRef candidate = platform::CFBundleCreate(platform::kCFAllocatorDefault, url);
    if (!candidate) {
        std::error_code ignored;
        attempt.failure = std::filesystem::exists(url->path(), ignored) ? "not a bundle (it has no Contents folder)"
                                                                        : "not there";
        return false;
    }
    const auto executable = platform::CFBundleCopyExecutableURL(candidate);
    attempt.module = executable ? executable->path() : "";
    platform::NSError loadError;
    const bool loaded = executable && platform::CFBundleLoadExecutableAndReturnError(candidate, &loadError);
    const auto entryPoint = loaded ? lookUp<BundleEntryProc>(candidate, "bundleEntry") : nullptr;
    const auto exitPoint = lookUp<BundleExitProc>(candidate, "bundleExit");
    const auto factoryPoint = lookUp<GetPluginFactoryProc>(candidate, "GetPluginFactory");
    if (!entryPoint || !exitPoint || !factoryPoint) {
        attempt.failure = !executable ? "it names no executable (CFBundleExecutable in its Info.plist)"
                          : !loaded   ? loaderReason(loadError, attempt.module)
                          : !entryPoint ? "no bundleEntry entry point"
                          : !exitPoint  ? "no bundleExit entry point"
                                        : "no GetPluginFactory entry point";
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
    bool threw = true;
    const bool entered = callPlugin("bundleEntry", false, [&] {
        const bool answer = bundleEntryProc(bundle);
        threw = false;
        return answer;
    });
    if (!entered) attempt.failure = threw ? "bundleEntry threw an exception" : "bundleEntry answered false";
    return entered;
}

} // namespace Orvanne::Mox

extern "C" __attribute__((visibility("default"))) Orvanne::FUnknown* GetPluginFactory() {
    return Orvanne::Mox::MOXBundle::shared().pluginFactory();
}
