// processBlock writes through a null pointer: on the render thread, at the first block.
#include "hostileplugin.h"

namespace {
struct Crashing : hostile::Component {
    hostile::ResultCode processBlock(hostile::ProcessData&) override { hostile::crash(); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Crashing>(); }
