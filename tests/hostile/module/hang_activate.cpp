// activate never returns once it is asked to switch the component on.
#include "hostileplugin.h"

#include <chrono>
#include <thread>

namespace {
struct Hanging : hostile::Component {
    hostile::ResultCode activate(Orvanne::TBool state) override {
        while (state) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return hostile::Component::activate(state);
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Hanging>(); }
