// countBuses throws, whoever asks.
#include "hostileplugin.h"

namespace {
// Neither argument is looked at, so the throw comes for any media type and direction.
struct Throwing : hostile::Component {
    hostile::int32 countBuses(hostile::int32, hostile::int32) override { hostile::raise("countBuses"); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Throwing>(); }
