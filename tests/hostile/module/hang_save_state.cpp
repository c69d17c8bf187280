// The processing component's saveState never returns while the component is active, as a
// plug-in's does that waits for a lock its processing never gives up. Inactive (when the host
// makes it and copies its state into the controller) it saves as the base does.
#include "hostileplugin.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
struct Hanging : hostile::Component {
    hostile::ResultCode activate(Orvanne::TBool state) override {
        active = state != 0;
        return hostile::Component::activate(state);
    }
    hostile::ResultCode saveState(Orvanne::IBStream* state) override {
        while (active) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return hostile::Component::saveState(state);
    }
    std::atomic<bool> active{false};
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Hanging>(); }
