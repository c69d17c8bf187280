// The class identifiers live on the render side: the processor names its controller's class.
#include "examples/effect/effectids.h"

namespace Orvanne::Examples::Effect {

const FUID& processorClassId() {
    static const FUID id(0x6F72764Eu, 0x45464658u, 0x50524F43u, 0x00000001u);
    return id;
}

const FUID& controllerClassId() {
    static const FUID id(0x6F72764Eu, 0x45464658u, 0x4354524Cu, 0x00000001u);
    return id;
}

} // namespace Orvanne::Examples::Effect
