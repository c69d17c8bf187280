// Test fixture for the wrapper: every wrapper of the test program loads the same real module
// (tests/wrapper/modules, in a host bundle made the main bundle), whose GetPluginFactory hands
// out a factory for the mock plug-in the current test chose.
#pragma once

#include "platform/nsrunloop.h"
#include "wrapper/auv3wrapper.h"

#include "testsupport/mockplugin.h"
#include "testsupport/testbundle.h"
#include "testsupport/wrappertestseam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wrappertest {

// Runs the main run loop until done() answers true, for at most 10 s: for work that comes back
// through the main queue or the wrapper's timer. [main-thread]
inline bool runMainLoopUntil(const std::function<bool()>& done) {
    return platform::NSRunLoop::mainRunLoop().runUntil(done, platform::NSRunLoop::Clock::now() + std::chrono::seconds(10));
}

// One change taken from a transfer ring.
struct Change {
    Orvanne::Mox::ParameterId id = 0;
    Orvanne::Mox::ParamValue value = 0;
    bool operator==(const Change&) const = default;
};

// Everything pending for the processor, taken as the render path would (nothing renders).
std::vector<Change> takeProcessorChanges(Orvanne::Mox::AUv3Wrapper& wrapper);

// The description every test wrapper is created with.
platform::AudioComponentDescription testDescription();

// Makes plugin the mock the module hands out from now on (null: none). WrapperTest does it in
// makeWrapper; a program whose wrappers something else creates (an application) calls it itself.
void hostPlugin(std::shared_ptr<testsupport::MockPlugin> plugin);

class WrapperTest : public testing::Test {
protected:
    void TearDown() override;

    // Makes the mock plug-in from config the one the module hands out, makes a host bundle whose
    // "SupportedNumChannels" is channels (none when empty) the main bundle, and creates a wrapper.
    std::shared_ptr<Orvanne::Mox::AUv3Wrapper> makeWrapper(testsupport::PluginConfig config,
                                                           const std::string& channels = "22");
    // No plug-in at all: the module's factory is null.
    std::shared_ptr<Orvanne::Mox::AUv3Wrapper> makeWrapperWithoutPlugin(const std::string& channels = "22");

    std::shared_ptr<testsupport::MockPlugin> plugin;

private:
    std::shared_ptr<Orvanne::Mox::AUv3Wrapper> createWrapper(const std::string& channels);

protected:
    testsupport::TemporaryFolder folder;
};

} // namespace wrappertest
