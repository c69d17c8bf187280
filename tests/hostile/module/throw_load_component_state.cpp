// The edit controller's loadComponentState (the component's state handed to it) throws.
#include "hostileplugin.h"

namespace {
struct Throwing : hostile::Controller {
    hostile::ResultCode loadComponentState(Orvanne::IBStream*) override { hostile::raise("loadComponentState"); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, Throwing>(); }
