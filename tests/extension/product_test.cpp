// The product extension mox3plugin.appex, installed into an install folder made by the test and
// used as a host uses it, from a program that holds a copy of the wrapper code of its own.
#include "installfolder.h"

#include "platform/audiounitextensions.h"
#include "platform/nsrunloop.h"
#include "wrapper/auv3wrapper.h"
#include "wrapper/moxbundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform;

namespace {

const AudioComponentDescription product{UTGetOSTypeFromString(MOX3_EXTENSION_TYPE),
                                        UTGetOSTypeFromString(MOX3_EXTENSION_SUBTYPE),
                                        UTGetOSTypeFromString(MOX3_EXTENSION_MANUFACTURER), 0, 0};

// Instantiates in this process, on another thread while the main thread runs its run loop.
std::shared_ptr<AUAudioUnit> instantiateFromAnotherThread(NSError& error) {
    std::shared_ptr<AUAudioUnit> made;
    std::atomic<bool> done{false};
    std::thread host([&] {
        AUAudioUnit::instantiateWithComponentDescription(product, kAudioComponentInstantiation_LoadInProcess, [&](std::shared_ptr<AUAudioUnit> unit, const NSError* failure) {
            made = std::move(unit);
            if (failure) error = *failure;
        });
        done = true;
    });
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return done.load(); },
                                                  NSRunLoop::Clock::now() + std::chrono::seconds(60)));
    host.join();
    return made;
}

TEST(ProductExtension, AHostOnAnyThreadGetsTheWrappedPlugInWithItsEditorsController) {
    // This program's own wrapper finds no plug-in (its bundle has none) and exports its symbols: the
    // extension's copy of the same code must use its own loader all the same.
    ASSERT_FALSE(Orvanne::Mox::MOXBundle::shared().isLoaded);
    const auto own = AUAudioUnit::create<Orvanne::Mox::AUv3Wrapper>(product, 0, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->outputBusses()->count(), 0u);

    extensiontest::InstallFolder folder;
    const std::string installed = folder.copy(MOX3_EXTENSION_BUNDLE);
    const AUExtensionSearchResult result =
        AudioUnitExtensions::shared().registerExtensions({{folder.path(), AUExtensionFolderKind::user}});
    EXPECT_TRUE(result.problems.empty());
    ASSERT_EQ(result.registered.size(), 1u);
    EXPECT_EQ(result.registered[0].info.description, product);
    EXPECT_EQ(result.registered[0].info.name, MOX3_EXTENSION_NAME);
    EXPECT_EQ(result.registered[0].info.version, std::uint32_t(MOX3_EXTENSION_VERSION));

    NSError error;
    const auto unit = instantiateFromAnotherThread(error);
    ASSERT_NE(unit, nullptr) << error.description();
    EXPECT_EQ(unit->componentName(), MOX3_EXTENSION_NAME);
    // The plug-in inside the extension, with the channel capabilities the extension declares (this
    // program's bundle declares none).
    ASSERT_NE(unit->parameterTree(), nullptr);
    EXPECT_FALSE(unit->parameterTree()->allParameters().empty());
    EXPECT_EQ(unit->outputBusses()->count(), 1u);
    ASSERT_NE(unit->channelCapabilities(), nullptr);
    EXPECT_EQ(unit->channelCapabilities()->count(), 2u);

    // The principal object: the audio unit's view controller and its factory.
    const auto controller = viewControllerForAudioUnit(unit);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->audioUnit().get(), unit.get());
    EXPECT_NE(std::dynamic_pointer_cast<AUAudioUnitFactory>(controller), nullptr);
    ASSERT_NE(controller->view(), nullptr);
    EXPECT_EQ(controller->audioUnit().get(), unit.get()) << "loading the view made no second audio unit";

    // Another instance, another controller.
    NSError secondError;
    const auto second = instantiateFromAnotherThread(secondError);
    ASSERT_NE(second, nullptr) << secondError.description();
    EXPECT_NE(second.get(), unit.get());
    EXPECT_NE(viewControllerForAudioUnit(second), controller);
    NSRunLoop::mainRunLoop().processPending();
}

} // namespace
