// processBlock writes its output, then throws: on the render thread, every block.
#include "hostileplugin.h"

namespace {
struct Throwing : hostile::Component {
    hostile::ResultCode processBlock(hostile::ProcessData& data) override {
        Component::processBlock(data);
        hostile::raise("processBlock");
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Throwing>(); }
