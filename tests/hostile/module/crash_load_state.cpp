// The processing component's loadState writes through a null pointer: a state handed back to the
// plug-in (a host's saved song, a restored unit) ends the process it runs in.
#include "hostileplugin.h"

namespace {
struct Crashing : hostile::Component {
    hostile::ResultCode loadState(Orvanne::IBStream*) override { hostile::crash(); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Crashing>(); }
