// enableProcessing throws, switched on and off.
#include "hostileplugin.h"

namespace {
struct Throwing : hostile::Component {
    hostile::ResultCode enableProcessing(Orvanne::TBool) override { hostile::raise("enableProcessing"); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Throwing>(); }
