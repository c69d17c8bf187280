// The processing component's startUp (its initialisation) writes through a null pointer: the
// process that makes the plug-in dies there.
#include "hostileplugin.h"

namespace {
struct Crashing : hostile::Component {
    hostile::ResultCode startUp(Orvanne::FUnknown*) override {
        hostile::crash();
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Crashing>(); }
