// What mox3-host prints about an audio unit: its properties as a host reads them.
#pragma once

#include "platform/auaudiounit.h"

#include <ostream>

namespace Orvanne::Mox {

// Latency, tail time, MPE support, buses, MIDI outputs, channel capabilities, the parameter tree with its groups,
// and factory presets, as plain aligned text. [main-thread]
void printUnitReport(std::ostream& out, platform::AUAudioUnit& unit);

} // namespace Orvanne::Mox
