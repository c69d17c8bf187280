// AUv3Wrapper: shouldBypassEffect, the plug-in's bypass parameter or the wrapper's own bypass.
#include "wrapper/auv3wrapper.h"

namespace Orvanne::Mox {
namespace {

constexpr const char* bypassKey = "shouldBypassEffect";

} // namespace

bool AUv3Wrapper::shouldBypassEffect() {
    const int32 address = parameters.bypassParameter();
    if (address < 0) return engine->bypass.isRequested();
    const auto tree = parameters.tree();
    const auto parameter = tree ? tree->parameterWithAddress(static_cast<uint32>(address)) : nullptr;
    return parameter && parameter->value() >= 0.5f;
}

void AUv3Wrapper::setShouldBypassEffect(bool shouldBypass) {
    if (shouldBypassEffect() == shouldBypass) return;
    willChangeValueForKey(bypassKey);
    const int32 address = parameters.bypassParameter();
    if (address < 0) {
        engine->bypass.request(shouldBypass);
    } else if (const auto tree = parameters.tree()) {
        // As a host sets a value: no originator, so processor and edit controller both hear it.
        if (const auto parameter = tree->parameterWithAddress(static_cast<uint32>(address)))
            parameter->setValue(shouldBypass ? parameter->maxValue() : parameter->minValue());
    }
    bypassReported.store(shouldBypass);
    didChangeValueForKey(bypassKey);
}

void AUv3Wrapper::followBypassParameter() {
    if (parameters.bypassParameter() < 0) return;
    const bool now = shouldBypassEffect();
    if (bypassReported.load() == now) return;
    willChangeValueForKey(bypassKey);
    bypassReported.store(now);
    didChangeValueForKey(bypassKey);
}

} // namespace Orvanne::Mox
