// The MIDI mapping throws: on the render thread, for every controller message.
#include "hostileplugin.h"

namespace {
struct Throwing : hostile::Controller {
    hostile::ResultCode getControllerAssignment(hostile::int32, hostile::int16, hostile::int16,
                                                hostile::ParameterId&) override {
        hostile::raise("getControllerAssignment");
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, Throwing>(); }
