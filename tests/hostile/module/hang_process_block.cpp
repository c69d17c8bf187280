// processBlock never returns: on the render thread, from the first block on.
#include "hostileplugin.h"

#include <chrono>
#include <thread>

namespace {
struct Hanging : hostile::Component {
    hostile::ResultCode processBlock(hostile::ProcessData&) override {
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Hanging>(); }
