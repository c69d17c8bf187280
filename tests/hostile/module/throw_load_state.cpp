// The processing component's loadState throws.
#include "hostileplugin.h"

namespace {
struct Throwing : hostile::Component {
    hostile::ResultCode loadState(Orvanne::IBStream*) override { hostile::raise("IComponent::loadState"); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Throwing>(); }
