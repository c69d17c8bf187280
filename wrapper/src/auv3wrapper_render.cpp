// AUv3Wrapper: render resources, the render block and the properties that depend on processing.
#include "wrapper/auv3wrapper.h"

namespace Orvanne::Mox {

void AUv3Wrapper::onLatencyChanged() {
    willChangeValueForKey("latency");
    didChangeValueForKey("latency");
}

} // namespace Orvanne::Mox
