// A latency of INT32_MAX samples and a tail of UINT32_MAX samples.
#include "hostileplugin.h"

#include <cstdint>

namespace {
struct Slow : hostile::Component {
    hostile::uint32 latencySamples() override { return INT32_MAX; }
    hostile::uint32 tailSamples() override { return UINT32_MAX; }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Slow>(); }
