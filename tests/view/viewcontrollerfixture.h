// The editor view controller over mock plug-ins: wrappers come from the wrapper fixture's real
// module, and every test has a fresh controller, held as a host holds it.
#pragma once

#include "wrapperfixture.h"

#include "view/auv3wrapperviewcontroller.h"

#include "platform/nsrunloop.h"

#include <chrono>
#include <functional>
#include <memory>

namespace viewtest {

class ViewControllerTest : public wrappertest::WrapperTest {
protected:
    void TearDown() override {
        controller.reset();
        WrapperTest::TearDown();
    }

    // A wrapper of config, set on the controller on the main thread.
    std::shared_ptr<Orvanne::Mox::AUv3Wrapper> show(testsupport::PluginConfig config) {
        auto unit = makeWrapper(std::move(config));
        controller->setAudioUnit(unit);
        return unit;
    }

    // Runs the main run loop until done() holds, for at most ten seconds; answers done().
    static bool runMainLoopUntil(const std::function<bool()>& done) {
        return platform::NSRunLoop::mainRunLoop().runUntil(done, std::chrono::steady_clock::now() +
                                                                     std::chrono::seconds(10));
    }

    std::shared_ptr<Orvanne::Mox::AUv3WrapperViewController> controller =
        std::make_shared<Orvanne::Mox::AUv3WrapperViewController>();
};

} // namespace viewtest
