// activate throws, switched on and off.
#include "hostileplugin.h"

namespace {
struct Throwing : hostile::Component {
    hostile::ResultCode activate(Orvanne::TBool) override { hostile::raise("activate"); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Throwing>(); }
