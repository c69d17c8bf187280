/*
 * Builds a temporary host bundle around the test module and keeps the one plug-in that the
 * module's factory hands out. loadModule makes that bundle the main one, hostPlugin sets the
 * shared pointer, and testHostPluginFactory reads it when the module asks for a factory. A target
 * therefore loads the module and hosts a plug-in before it calls makeWrapper, and drains the main
 * queue with runMainThread.
 */
#include "support/wrapperrig.h"

#include "platform/nsbundle.h"
#include "platform/nsrunloop.h"
#include "platform/nsurl.h"
#include "support/fuzzcheck.h"
#include "testsupport/testbundle.h"
#include "wrapper/moxbundle.h"

#include <string>

namespace {

// Shared by hostPlugin and testHostPluginFactory without a lock; it keeps the plug-in alive until
// hostPlugin replaces it.
std::shared_ptr<testsupport::MockPlugin> hostedPlugin;

} // namespace

// What the test module's GetPluginFactory forwards to.
extern "C" __attribute__((visibility("default"))) Orvanne::FUnknown* testHostPluginFactory() {
    // Reads the pointer anew on each call, so a newly hosted plug-in needs no second load of the
    // module.
    return hostedPlugin ? testsupport::makeMockFactory(hostedPlugin) : nullptr;
}

namespace fuzzsupport {

void loadModule(const char* channels) {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    testsupport::TemporaryFolder folder;
    testsupport::BundleSpec module;
    module.executableSource = std::string(TEST_MODULE_DIR) + "/testmodule_good.so";
    module.withPlugInsFolder = false;
    testsupport::BundleSpec hostSpec;
    hostSpec.info["SupportedNumChannels"] = channels;
    const std::string host = testsupport::makeBundle(folder.path() + "/Host.app", hostSpec);
    testsupport::makeBundle(testsupport::plugInsFolder(host) + "/plugin.mox3", module);
    platform::NSBundle::setMainBundle(platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(host)));
    // Loaded now, while the files exist; the main bundle keeps its information dictionary.
    check(Orvanne::Mox::MOXBundle::shared().isLoaded, "the test module loads");
}

void hostPlugin(std::shared_ptr<testsupport::MockPlugin> plugin) { hostedPlugin = std::move(plugin); }

std::shared_ptr<Orvanne::Mox::AUv3Wrapper> makeWrapper() {
    platform::AudioComponentDescription description{};
    description.componentType = platform::UTGetOSTypeFromString("aumu");
    description.componentSubType = platform::UTGetOSTypeFromString("mox3");
    description.componentManufacturer = platform::UTGetOSTypeFromString("Orvn");
    return platform::AUAudioUnit::create<Orvanne::Mox::AUv3Wrapper>(description, 0, nullptr);
}

void runMainThread() { platform::NSRunLoop::mainRunLoop().processPending(); }

} // namespace fuzzsupport
