/*
 * Hosts mock plug-ins behind a real module, so that wrappers go through actual module loading. A
 * global environment loads the module once, before the first test. After that its factory call
 * comes back to testHostPluginFactory(), which answers for whichever mock hostPlugin() stored
 * last. A test therefore sets the mock first and creates the wrapper second, as makeWrapper does,
 * and TearDown clears it again.
 */
#include "wrapperfixture.h"

#include "platform/nsbundle.h"
#include "platform/nsrunloop.h"
#include "wrapper/moxbundle.h"

#include <mutex>

namespace {

// Guards hostedPlugin, which the tests set and the module's factory call reads.
std::mutex hostedMutex;
std::shared_ptr<testsupport::MockPlugin> hostedPlugin;

// The module is loaded once per process, from the first main bundle that a wrapper sees.
class ModuleEnvironment : public testing::Environment {
public:
    void SetUp() override {
        testsupport::BundleSpec module;
        module.executableSource = std::string(TEST_MODULE_DIR) + "/testmodule_good.so";
        module.withPlugInsFolder = false;
        const std::string host = testsupport::makeBundle(folder.path() + "/Host.app", {});
        testsupport::makeBundle(testsupport::plugInsFolder(host) + "/plugin.mox3", module);
        platform::NSBundle::setMainBundle(
            platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(host)));
        // Calling shared() while this host is the main bundle is what gets its module loaded; the
        // bundles that tests make later contain none.
        ASSERT_TRUE(Orvanne::Mox::MOXBundle::shared().isLoaded) << "the test module did not load";
    }

private:
    testsupport::TemporaryFolder folder;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership and
// deletes the environment, so nothing here may.
[[maybe_unused]] testing::Environment* const moduleEnvironment = testing::AddGlobalTestEnvironment(new ModuleEnvironment);

} // namespace

// What the test module's GetPluginFactory forwards to.
extern "C" __attribute__((visibility("default"))) Orvanne::FUnknown* testHostPluginFactory() {
    std::lock_guard<std::mutex> lock(hostedMutex);
    return hostedPlugin ? testsupport::makeMockFactory(hostedPlugin) : nullptr;
}

namespace wrappertest {

void hostPlugin(std::shared_ptr<testsupport::MockPlugin> plugin) {
    std::lock_guard<std::mutex> lock(hostedMutex);
    hostedPlugin = std::move(plugin);
}

platform::AudioComponentDescription testDescription() {
    platform::AudioComponentDescription description{};
    description.componentType = platform::UTGetOSTypeFromString("aufx");
    description.componentSubType = platform::UTGetOSTypeFromString("mox3");
    description.componentManufacturer = platform::UTGetOSTypeFromString("Orvn");
    return description;
}

// Empties the ring: a second call straight after returns nothing. The sample offsets are read but
// dropped, so tests compare only ids and values, in ring order.
std::vector<Change> takeProcessorChanges(Orvanne::Mox::AUv3Wrapper& wrapper) {
    std::vector<Change> changes;
    Orvanne::Mox::ParameterId id = 0;
    Orvanne::Mox::ParamValue value = 0;
    Orvanne::int32 offset = 0;
    while (Orvanne::Mox::AUv3WrapperTestSeam::engine(wrapper).hostToProcessorRing.getNextChange(id, value, offset)) changes.push_back({id, value});
    return changes;
}

void WrapperTest::TearDown() {
    hostPlugin(nullptr);
    // Run what wrappers posted to the main queue while they lived.
    platform::NSRunLoop::mainRunLoop().processPending();
}

std::shared_ptr<Orvanne::Mox::AUv3Wrapper> WrapperTest::makeWrapper(testsupport::PluginConfig config,
                                                                    const std::string& channels) {
    // The fixture keeps its own reference, through which tests reach the mock's log, component and
    // controller.
    plugin = testsupport::MockPlugin::create(std::move(config));
    hostPlugin(plugin);
    return createWrapper(channels);
}

std::shared_ptr<Orvanne::Mox::AUv3Wrapper> WrapperTest::makeWrapperWithoutPlugin(const std::string& channels) {
    hostPlugin(nullptr);
    return createWrapper(channels);
}

std::shared_ptr<Orvanne::Mox::AUv3Wrapper> WrapperTest::createWrapper(const std::string& channels) {
    testsupport::BundleSpec spec;
    if (!channels.empty()) spec.info["SupportedNumChannels"] = channels;
    // Numbers the host bundles, Host1.app, Host2.app and so on, so that a test making several
    // wrappers gets a new path for each.
    static int hosts = 0;
    const std::string host = testsupport::makeBundle(folder.path() + "/Host" + std::to_string(++hosts) + ".app", spec);
    platform::NSBundle::setMainBundle(platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(host)));
    // The module is already loaded: this main bundle only carries the channel capabilities.
    return platform::AUAudioUnit::create<Orvanne::Mox::AUv3Wrapper>(testDescription(), 0, nullptr);
}

} // namespace wrappertest
