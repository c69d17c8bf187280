// The edit controller's setNormalizedValue never returns when it is to change Gain: the first new
// Gain value a host sets holds the thread that hands it to the controller (the main thread) for
// good. Gain set to the value it has (as the wrapper does when it starts) passes.
#include "hostileplugin.h"

#include <chrono>
#include <thread>

namespace {
struct Hanging : hostile::Controller {
    hostile::ResultCode setNormalizedValue(hostile::ParameterId id, hostile::ParamValue value) override {
        while (id == hostile::gainId && value != values[0].load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return hostile::Controller::setNormalizedValue(id, value);
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, Hanging>(); }
