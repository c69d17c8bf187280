// shutDown (the processing component's terminate) never returns.
#include "hostileplugin.h"

#include <chrono>
#include <thread>

namespace {
struct Hanging : hostile::Component {
    hostile::ResultCode shutDown() override {
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Hanging>(); }
