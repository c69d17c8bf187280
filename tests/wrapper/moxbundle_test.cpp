// Module loading: where the module is searched, which modules are refused, and the once-per-
// process rule of the exported GetPluginFactory (checked in child processes, so that each case
// starts with nothing loaded).
#include "wrapper/moxbundle.h"

#include "platform/nsbundle.h"
#include "testsupport/testbundle.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using Orvanne::Mox::MOXBundle;
using testsupport::BundleSpec;
using testsupport::makeBundle;
using testsupport::plugInsFolder;

namespace {

// The variant picks one build of the test module: "good" gives TEST_MODULE_DIR/testmodule_good.so.
// The file name matters beyond this function, because the tests expect to find it unchanged inside
// the made bundle, under Contents/x86_64-linux.
std::string modulePath(const std::string& variant) {
    return std::string(TEST_MODULE_DIR) + "/testmodule_" + variant + ".so";
}

// A host bundle in a fresh folder, made the main bundle.
class HostBundle {
public:
    // Making the host also installs it as the main bundle, so a loader constructed after this line
    // searches this host. A second HostBundle takes the place of the first.
    HostBundle() : path(makeBundle(folder.path() + "/Host.app", BundleSpec{})) { makeMain(); }

    void makeMain() const {
        platform::NSBundle::setMainBundle(
            platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(path)));
    }
    // plugin.mox3 in the host's own plug-ins folder.
    void putModule(const std::string& variant) const {
        // The last BundleSpec field says whether the bundle gets a plug-ins folder of its own; a
        // module bundle needs none.
        makeBundle(plugInsFolder(path) + "/plugin.mox3", BundleSpec{modulePath(variant), {}, false});
    }
    // plugin.mox3 inside the extension auv3.appex.
    void putModuleInExtension(const std::string& variant) const {
        // The extension has to exist first: the module's place is worked out from the path that
        // makeBundle returns for it, giving auv3.appex/Contents/PlugIns/plugin.mox3 below the
        // host's plug-ins folder.
        const std::string extension = makeBundle(plugInsFolder(path) + "/auv3.appex", BundleSpec{});
        makeBundle(plugInsFolder(extension) + "/plugin.mox3", BundleSpec{modulePath(variant), {}, false});
    }

    // Must stay declared before path: members are initialised in declaration order, and path's
    // initialiser already calls folder.path().
    testsupport::TemporaryFolder folder;
    std::string path;
};

// Asks the loaded module itself through its exported counter. The counter is a static of the
// module, so it counts over the life of the loaded image and not per loader. A missing function
// gives -1, which can't be mistaken for a module whose entry never ran.
int entryCalls(const MOXBundle& loader) {
    auto count = reinterpret_cast<int (*)()>(platform::CFBundleGetFunctionPointerForName(loader.bundle, "testModuleEntryCalls"));
    return count ? count() : -1;
}

// dladdr turns the address of a function in the module into the file the dynamic linker mapped it
// from, so the answer does not depend on what the loader reports about itself. Any failed step
// gives an empty string, which none of the path checks accept.
std::string loadedFrom(const MOXBundle& loader) {
    auto* self = reinterpret_cast<void*>(platform::CFBundleGetFunctionPointerForName(loader.bundle, "testModuleEntryCalls"));
    Dl_info info{};
    if (!self || !dladdr(self, &info) || !info.dli_fname) return "";
    return info.dli_fname;
}

class MoxBundleTest : public testing::Test {
protected:
    // The main bundle is state of the whole process and HostBundle does not reset it, so without
    // this the next test would start with the previous test's host.
    void TearDown() override { platform::NSBundle::setMainBundle(nullptr); }
};

} // namespace

TEST_F(MoxBundleTest, LoadsFromTheHostsPlugInsFolderAndCallsTheEntryOnce) {
    HostBundle host;
    host.putModule("good");
    MOXBundle loader;
    ASSERT_TRUE(loader.isLoaded);
    EXPECT_EQ(entryCalls(loader), 1);
    EXPECT_NE(loader.bundleExitProc, nullptr);
    EXPECT_NE(loader.getPluginFactoryProc, nullptr);
    EXPECT_NE(loadedFrom(loader).find("Host.app/Contents/PlugIns/plugin.mox3/"), std::string::npos);
    // Checks the loader's own report against the full path, where the line above checked the
    // dynamic linker's view.
    EXPECT_EQ(loader.loadedModule(), plugInsFolder(host.path) + "/plugin.mox3/Contents/x86_64-linux/testmodule_good.so");
    // One attempt only: the search stops at the first module that loads, so the extension's place
    // is not recorded.
    ASSERT_EQ(loader.attempts().size(), 1u);
    EXPECT_EQ(loader.attempts()[0].failure, "");
}

TEST_F(MoxBundleTest, FallsBackToTheModuleInsideTheExtension) {
    HostBundle host;
    host.putModuleInExtension("good");
    MOXBundle loader;
    ASSERT_TRUE(loader.isLoaded);
    EXPECT_NE(loadedFrom(loader).find("auv3.appex/Contents/PlugIns/plugin.mox3/"), std::string::npos);
}

TEST_F(MoxBundleTest, AModuleRefusingItsEntryGivesWayToTheExtensionsModule) {
    HostBundle host;
    host.putModule("entry_false");
    host.putModuleInExtension("good");
    MOXBundle loader;
    ASSERT_TRUE(loader.isLoaded);
    // Each module has its own counter, and this reads the one of the module that loaded. The call
    // that entry_false refused is therefore not included, and the count is 1, not 2.
    EXPECT_EQ(entryCalls(loader), 1);
    EXPECT_NE(loadedFrom(loader).find("auv3.appex"), std::string::npos);
    // What was tried, in order, and the module that loaded.
    ASSERT_EQ(loader.attempts().size(), 2u);
    EXPECT_EQ(loader.attempts()[0].failure, "bundleEntry answered false");
    EXPECT_EQ(loader.attempts()[1].failure, "");
    EXPECT_EQ(loader.loadedModule(), loader.attempts()[1].module);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with this
    // path". The same idiom is used for the other prefix checks below.
    EXPECT_EQ(loader.loadedModule().rfind(plugInsFolder(host.path) + "/auv3.appex/Contents/PlugIns/plugin.mox3/", 0), 0u);
}

TEST_F(MoxBundleTest, RefusesModulesThatDoNotLoadAndKeepsWhy) {
    // A case either names a test module, or leaves variant empty and builds the broken plug-in
    // bundle through make. moduleNamed is false where the failure comes before any executable is
    // known, so the attempt has no module path to report.
    struct Case {
        const char* variant; // a loading-test module; "" for the plug-in bundle that `make` puts there
        void (*make)(const std::string& plugIn, const std::string& junk);
        const char* failure; // the attempt's failure begins so
        bool moduleNamed = true;
    };
    const Case cases[] = {
        {"no_entry", nullptr, "no bundleEntry entry point"},
        {"no_exit", nullptr, "no bundleExit entry point"},
        {"no_factory", nullptr, "no GetPluginFactory entry point"},
        {"entry_false", nullptr, "bundleEntry answered false"},
        {"entry_throws", nullptr, "bundleEntry threw an exception"},
        {"", [](const std::string& plugIn, const std::string& junk) { makeBundle(plugIn, BundleSpec{junk, {}, false}); },
         "invalid ELF header"},
        {"", [](const std::string& plugIn, const std::string&) { makeBundle(plugIn, BundleSpec{"", {}, false}); },
         "it names no executable (CFBundleExecutable in its Info.plist)", false},
        {"", [](const std::string& plugIn, const std::string&) { std::filesystem::create_directories(plugIn); },
         "not a bundle (it has no Contents folder)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " " + c.failure);
        HostBundle host;
        const std::string plugIn = plugInsFolder(host.path) + "/plugin.mox3";
        // Looks at the first character: an empty variant is the terminator, so the case's make
        // function runs instead. Cases that name a variant have a null make, which must not be
        // called.
        if (*c.variant) {
            host.putModule(c.variant);
        } else {
            const std::string junk = host.folder.path() + "/junk.so";
            // 4096 times 'x' has no ELF magic number, so the dynamic linker rejects the file by
            // its header.
            std::ofstream(junk) << std::string(4096, 'x');
            c.make(plugIn, junk);
        }
        MOXBundle loader;
        EXPECT_FALSE(loader.isLoaded);
        EXPECT_EQ(loader.pluginFactory(), nullptr);
        EXPECT_EQ(loader.loadedModule(), "");
        // A failure in the host's own place does not end the search, so the extension's place is
        // recorded as well, though nothing was put there.
        ASSERT_GE(loader.attempts().size(), 2u);
        const auto& first = loader.attempts()[0];
        EXPECT_EQ(first.place, plugIn);
        // Only the beginning has to match; text that follows the expected reason is left open, and
        // is printed if the check fails.
        EXPECT_EQ(first.failure.rfind(c.failure, 0), 0u) << first.failure;
        // Compares two truth values: whether the module path lies in the plug-in's executable
        // folder, and whether this case expects a module to be named at all.
        EXPECT_EQ(first.module.rfind(plugIn + "/Contents/x86_64-linux/", 0) == 0, c.moduleNamed) << first.module;
        // The search text holds "place (module: failure)" when a module was found, as for no_exit,
        // and "place (failure)" when there was none, as for the bundle without an executable.
        EXPECT_NE(loader.searchText().find(plugIn + " (" + (c.moduleNamed ? first.module + ": " : "") + first.failure + ")"),
                  std::string::npos)
            << loader.searchText();
    }
}

TEST_F(MoxBundleTest, NothingToLoadIsAQuietFailure) {
    {
        HostBundle empty;
        MOXBundle loader;
        EXPECT_FALSE(loader.isLoaded);
        // The wrapper lies in this program, not in a module: the main bundle's places only.
        EXPECT_FALSE(MOXBundle::codeIsALoadedModule());
        EXPECT_EQ(loader.searchText(), "searched " + plugInsFolder(empty.path) + "/plugin.mox3 (not there) and " +
                                           plugInsFolder(empty.path) +
                                           "/auv3.appex/Contents/PlugIns/plugin.mox3 (not there)");
    }
    testsupport::TemporaryFolder folder;
    // A host with no plug-ins folder at all, unlike the one above, whose folder exists but is
    // empty.
    const std::string noPlugIns = makeBundle(folder.path() + "/Bare.app", BundleSpec{"", {}, false});
    platform::NSBundle::setMainBundle(platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(noPlugIns)));
    MOXBundle loader;
    EXPECT_FALSE(loader.isLoaded);

    // Its constructor replaces Bare.app as the main bundle, so the loader below searches this
    // host.
    HostBundle brokenExtension;
    std::filesystem::create_directories(plugInsFolder(brokenExtension.path) + "/auv3.appex"); // not a bundle
    MOXBundle alsoNothing;
    EXPECT_FALSE(alsoNothing.isLoaded);
}

TEST_F(MoxBundleTest, TheBundleGivenToAModulesEntryStaysValidAfterTheLoaderIsGone) {
    // The bundle kept by hostModule is the one examined in both cases; extensionModule only
    // decides whether the loader goes on to load another module after the first refused.
    struct Case {
        const char* what;
        const char* hostModule;      // the module whose entry keeps the bundle
        const char* extensionModule; // "" none
    };
    const Case cases[] = {
        {"the module loaded", "good", ""},
        {"a module that refused its entry, before the next one loaded", "entry_false", "good"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostBundle host;
        host.putModule(c.hostModule);
        if (*c.extensionModule) host.putModuleInExtension(c.extensionModule);
        { MOXBundle loader; }

        const std::string file = plugInsFolder(host.path) + "/plugin.mox3/Contents/x86_64-linux/testmodule_" +
                                 c.hostModule + ".so";
        // RTLD_NOLOAD loads nothing: it gives a handle only if the file is still in the process. A
        // null result would thus mean that the module was unloaded along with the loader, leaving
        // no kept reference to ask for.
        void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(module, nullptr) << file;
        const auto keptBy = reinterpret_cast<void* (*)()>(dlsym(module, "testModuleBundle"));
        ASSERT_NE(keptBy, nullptr);
        // The module stores the bundle before it decides its answer, so entry_false has kept one
        // too, although it then returned false.
        const auto kept = static_cast<platform::CFBundleRef>(keptBy());
        ASSERT_NE(kept, nullptr);
        // The module uses its reference later, as a plug-in looking for its resources would.
        const auto entryCallsOfKept =
            reinterpret_cast<int (*)()>(platform::CFBundleGetFunctionPointerForName(kept, "testModuleEntryCalls"));
        ASSERT_NE(entryCallsOfKept, nullptr);
        // Still 1: neither the loader's end nor the dlopen above ran the entry again.
        EXPECT_EQ(entryCallsOfKept(), 1);
        // Gives back the reference that the successful dlopen above added.
        dlclose(module);
    }
}

// The loader inside a module that a host loaded, as an extension's code is: after the host's
// bundle it searches the bundle around its own code.
class LoaderInAModule {
public:
    // The probe module in <folder>/Own.appex, with plugin.mox3 of variant (none when empty) in its
    // plug-ins folder, loaded.
    LoaderInAModule(const std::string& folder, const std::string& variant)
        : path(makeBundle(folder + "/Own.appex", BundleSpec{modulePath("wrapper_probe"), {}, true})) {
        if (!variant.empty())
            makeBundle(plugInsFolder(path) + "/plugin.mox3", BundleSpec{modulePath(variant), {}, false});
        // Kept loaded, as the platform keeps every module it loads.
        handle = dlopen((path + "/Contents/x86_64-linux/testmodule_wrapper_probe.so").c_str(),
                        RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        // A constructor can't use the fatal ASSERT macros, so the failure is recorded and the
        // object lives on with a null handle. That is why each method below tests handle before
        // calling dlsym.
        if (!handle) ADD_FAILURE() << dlerror();
    }

    // Whether a fresh loader in the module loads a module, and from which file.
    std::pair<bool, std::string> load() const {
        auto probe = reinterpret_cast<bool (*)(char*, std::size_t)>(handle ? dlsym(handle, "probeLoad") : nullptr);
        // Zero-filled, so the result is an empty string when the probe could not be called. The
        // probe cuts longer paths to 4095 characters and a terminator.
        char file[4096] = {};
        const bool loaded = probe && probe(file, sizeof file);
        return {loaded, file};
    }
    // The setting belongs to the probe module's loader class and not to one loader, so it has to
    // be made before load(), which constructs a fresh loader.
    void setSearchesCodeBundle(bool searches) const {
        auto set = reinterpret_cast<void (*)(bool)>(handle ? dlsym(handle, "probeSetSearchesCodeBundle") : nullptr);
        ASSERT_NE(set, nullptr);
        set(searches);
    }
    std::string codeBundle() const {
        auto probe = reinterpret_cast<void (*)(char*, std::size_t)>(handle ? dlsym(handle, "probeCodeBundle") : nullptr);
        char bundle[4096] = {};
        if (probe) probe(bundle, sizeof bundle);
        return bundle;
    }

    std::string path;
    void* handle = nullptr;
};

TEST_F(MoxBundleTest, InAHostsProcessAnExtensionsModuleTakesOnlyThePlugInOfTheBundleAroundItsCode) {
    // With searchesCodeBundle true, a module comes from Own.appex or not at all, whatever the host
    // holds; with false, it comes from Host.app or not at all. Neither place stands in for the
    // other when it is empty or its module refuses.
    struct Case {
        const char* what;
        bool hostHasPlugInsFolder;
        const char* hostModule; // in the host's plug-ins folder; "" none
        const char* ownModule;  // in the bundle around the wrapper's code; "" none
        const char* loadedFrom; // the bundle the module came from; nullptr: nothing loads
        bool searchesCodeBundle = true;
    };
    const Case cases[] = {
        {"only around the code", true, "", "good", "Own.appex"},
        {"host without plug-ins folder", false, "", "good", "Own.appex"},
        {"the host's is never taken", true, "good", "good", "Own.appex"},
        {"the host's refuses its entry", true, "entry_false", "good", "Own.appex"},
        {"none anywhere", true, "", "", nullptr},
        {"the own one refuses its entry, and the host's is not taken instead", true, "good", "entry_false", nullptr},
        // A program told which bundle holds its plug-in searches that bundle's places only.
        {"told to search the host's only", true, "good", "good", "Host.app", false},
        {"told to, with none in the host's", true, "", "good", nullptr, false},
        {"told to, the host's refuses its entry", true, "entry_false", "good", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TemporaryFolder folder;
        // The host has no executable of its own, and the case decides whether it gets a plug-ins
        // folder. A case that names a hostModule needs that folder to be true.
        const std::string host = makeBundle(folder.path() + "/Host.app", BundleSpec{"", {}, c.hostHasPlugInsFolder});
        if (*c.hostModule)
            makeBundle(plugInsFolder(host) + "/plugin.mox3", BundleSpec{modulePath(c.hostModule), {}, false});
        platform::NSBundle::setMainBundle(platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(host)));
        const LoaderInAModule probe(folder.path(), c.ownModule);
        // The main bundle is Host.app at this point, so this shows that the loader finds its own
        // bundle from where its code lies.
        EXPECT_EQ(probe.codeBundle(), probe.path);
        probe.setSearchesCodeBundle(c.searchesCodeBundle);

        const auto [loaded, file] = probe.load();
        EXPECT_EQ(loaded, c.loadedFrom != nullptr);
        if (c.loadedFrom) {
            // For "only around the code" the file must begin with the folder's path and then
            // /Own.appex/Contents/PlugIns/plugin.mox3/.
            EXPECT_EQ(file.rfind(folder.path() + "/" + c.loadedFrom + "/Contents/PlugIns/plugin.mox3/", 0), 0u) << file;
        }
    }
}

// The process-wide loader: each case runs in a fresh child process.
class MoxBundleOncePerProcess : public MoxBundleTest {
protected:
    // The threadsafe style runs the test program anew for each child, where the fast style would
    // only fork and let the child inherit whatever the process-wide loader had already done.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MoxBundleOncePerProcess, AFailedLoadIsFinalAndNotRetried) {
    // Expectations that fail in a child don't reach the parent, so the conditions are folded into
    // the exit code. The first call finds an empty host and fails; the module added afterwards
    // must change neither the second call's answer nor the shared loader's state.
    EXPECT_EXIT(
        {
            HostBundle host;
            const bool firstNull = GetPluginFactory() == nullptr;
            host.putModule("good"); // appears later: not looked for again
            const bool secondNull = GetPluginFactory() == nullptr;
            std::exit(firstNull && secondNull && !MOXBundle::shared().isLoaded ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(MoxBundleOncePerProcess, ConcurrentFirstCallsLoadOnceAndTheEntryRunsOnce) {
    // Four threads race for the first call and one more call follows the joins. The module must
    // have been entered once, while each call reached its factory: 4 + 1 = 5. The null test on
    // factoryCalls stands before the call in the condition, so a missing function gives exit code
    // 1 and not a crash.
    EXPECT_EXIT(
        {
            HostBundle host;
            host.putModule("good");
            std::vector<std::thread> callers;
            for (int i = 0; i < 4; ++i) callers.emplace_back([] { GetPluginFactory(); });
            for (auto& caller : callers) caller.join();
            GetPluginFactory();
            auto factoryCalls = reinterpret_cast<int (*)()>(
                platform::CFBundleGetFunctionPointerForName(MOXBundle::shared().bundle, "testModuleFactoryCalls"));
            const bool ok = MOXBundle::shared().isLoaded && entryCalls(MOXBundle::shared()) == 1 && factoryCalls &&
                            factoryCalls() == 5;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
