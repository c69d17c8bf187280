// The processing component's saveState writes part of its state, then throws.
#include "hostileplugin.h"

namespace {
struct Throwing : hostile::Component {
    hostile::ResultCode saveState(Orvanne::IBStream* state) override {
        char part[3] = {1, 2, 3};
        Orvanne::int32 written = 0;
        if (state) state->write(part, sizeof part, &written);
        hostile::raise("IComponent::saveState");
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Throwing>(); }
