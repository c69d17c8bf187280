// AUv3Wrapper: the parameter tree bridge.
#include "wrapper/auv3wrapper.h"

namespace Orvanne::Mox {

// The parameter tree is not built yet: the audio unit has no parameters.
void AUv3Wrapper::updateParameters() {}
void AUv3Wrapper::syncParameterValues() {}
void AUv3Wrapper::onParamTitlesChanged() {}
void AUv3Wrapper::beginEdit(int32) {}
void AUv3Wrapper::performEdit(int32, double) {}
void AUv3Wrapper::endEdit(int32) {}
void AUv3Wrapper::onTimer() {}

} // namespace Orvanne::Mox
