// describeParameter throws for every parameter.
#include "hostileplugin.h"

namespace {
// The index is ignored and the caller's ParameterInfo stays unfilled, since raise comes before any
// write to it.
struct Throwing : hostile::Controller {
    hostile::ResultCode describeParameter(hostile::int32, hostile::ParameterInfo&) override {
        hostile::raise("describeParameter");
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, Throwing>(); }
