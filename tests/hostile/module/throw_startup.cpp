// The processing component's startUp (its initialisation) throws.
#include "hostileplugin.h"

namespace {
struct Throwing : hostile::Component {
    hostile::ResultCode startUp(Orvanne::FUnknown*) override { hostile::raise("startUp"); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Throwing>(); }
