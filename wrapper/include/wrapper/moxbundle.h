// MOXBundle: finds, loads and initialises the plug-in module "plugin.mox3" once per process.
//
// Search order (each folder is a bundle's built-in plug-ins folder):
//   1. the main bundle's:                       PlugIns/plugin.mox3
//   2. inside it, the extension "auv3.appex":   PlugIns/auv3.appex/Contents/PlugIns/plugin.mox3
// except where this code lies in a module loaded into the program (not the program itself) whose
// bundle is not the main bundle (codeBundle): an extension's module loaded into a host's process,
// whose main bundle is the host's. There the
// bundle around this code is the only place searched (PlugIns/plugin.mox3): the extension's own
// plug-in, never the host's nor another extension's (each extension's module holds a loader of its
// own). A program told which bundle to use (a tool's --bundle, with the wrapper in the program)
// turns that off before the first load (setSearchesCodeBundle). Each place is
// tried whenever the ones before it fail, for any reason, and the loader keeps what each attempt
// found, for messages that say why nothing loaded. The module must
// export bundleEntry, bundleExit and GetPluginFactory; bundleEntry is called once, bundleExit never,
// and the module is never unloaded. A bundle reference handed to a bundleEntry is kept for the
// life of the process, whatever becomes of the loader.
#pragma once

#include "orvanne/funknown.h"
#include "orvanne/pluginbase.h"
#include "platform/cfbundle.h"
#include "platform/nsbundle.h"
#include "platform/nsurl.h"

#include <memory>
#include <string>
#include <vector>

namespace Orvanne::Mox {

// One place searched for the module, and what was found there.
struct ModuleLoadAttempt {
    std::string place;   // the plug-in bundle's path (.../plugin.mox3)
    std::string module;  // the executable file it names; empty when there is no bundle or no name
    std::string failure; // why it did not load ("bundleEntry answered false", the loader's text); empty when it loaded
};

class MOXBundle {
public:
    // Loads the module now: isLoaded tells the outcome, which is final. [any-thread]
    MOXBundle();
    MOXBundle(const MOXBundle&) = delete;
    MOXBundle& operator=(const MOXBundle&) = delete;

    // [any-thread] The module's factory with one reference for the caller, or null when the
    // module did not load or its GetPluginFactory answers null.
    FUnknown* pluginFactory() const;

    // The one MOXBundle of the process, made by the first call. [any-thread]
    static const MOXBundle& shared();

    // The bundle of the executable or shared library that holds this wrapper code (the third
    // place searched); null when it cannot be told. [any-thread]
    static std::shared_ptr<platform::NSBundle> codeBundle();
    // Whether this wrapper code lies in a module loaded into the program rather than in the
    // program itself. [any-thread]
    static bool codeIsALoadedModule();

    // Whether the bundle around this code is searched after the main bundle's places (true unless
    // set). Only the first load of the process reads it. [main-thread, before the first load]
    static void setSearchesCodeBundle(bool searches);
    static bool searchesCodeBundle();

    // The executable file of the module loaded; empty when none did. [any-thread]
    const std::string& loadedModule() const { return loadedFile; }
    // Every place tried, in order, the last one the module loaded from (if any). [any-thread]
    const std::vector<ModuleLoadAttempt>& attempts() const { return tried; }
    // The places tried and why each failed, for a message: "searched <place> (not there) and
    // <place> (<module>: bundleEntry answered false)". [any-thread]
    std::string searchText() const;

    bool isLoaded = false;
    // The reference the module's bundleEntry received, or null before any did; never released
    // (the module may keep it), and the module's code is never unloaded.
    platform::CFBundleRef bundle = nullptr;
    BundleEntryProc bundleEntryProc = nullptr;
    BundleExitProc bundleExitProc = nullptr;
    GetPluginFactoryProc getPluginFactoryProc = nullptr;

private:
    bool init();
    // Tries the plug-in bundle at path (url, when the path exists as far as the platform can
    // tell) and keeps what it found.
    bool tryPlace(const std::string& path, const std::shared_ptr<platform::NSURL>& url);
    bool loadBundle(const std::shared_ptr<platform::NSURL>& url, ModuleLoadAttempt& attempt);

    std::vector<ModuleLoadAttempt> tried;
    std::string loadedFile;
};

} // namespace Orvanne::Mox

// The plug-in's factory as this program's own entry point, so whoever asks this program for a
// plug-in factory reaches the wrapped plug-in's. One reference for the caller, or null. [any-thread]
extern "C" Orvanne::FUnknown* GetPluginFactory();
