// The edit controller's startUp throws.
#include "hostileplugin.h"

namespace {
struct Throwing : hostile::Controller {
    hostile::ResultCode startUp(Orvanne::FUnknown*) override { hostile::raise("startUp"); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, Throwing>(); }
