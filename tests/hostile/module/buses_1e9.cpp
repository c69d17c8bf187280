// The component reports a billion buses of every kind.
#include "hostileplugin.h"

namespace {
struct Crowded : hostile::Component {
    hostile::int32 countBuses(hostile::int32, hostile::int32) override { return 1'000'000'000; }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Crowded>(); }
