// AUv3Wrapper: factory presets, the current preset and the full state.
#include "wrapper/auv3wrapper.h"

namespace Orvanne::Mox {

// Factory presets are not read yet: the audio unit has none.
void AUv3Wrapper::loadPresetList() {}

} // namespace Orvanne::Mox
