// The controller reports a billion parameters; it can describe its three.
#include "hostileplugin.h"

namespace {
struct Crowded : hostile::Controller {
    hostile::int32 countParameters() override { return 1'000'000'000; }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, Crowded>(); }
