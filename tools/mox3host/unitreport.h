// What mox3-host prints about an audio unit: its properties as a host reads them.
#pragma once

#include "platform/auaudiounit.h"

#include <ostream>
#include <string>

namespace Orvanne::Mox {

// "mox3-host: <what the unit was made from>", then, when this program loaded the plug-in module
// itself, "  module <its executable file>", and a blank line.
void printHeading(std::ostream& out, const std::string& heading, const std::string& moduleFile);

// Latency, tail time, MPE support, buses, MIDI outputs, channel capabilities, the parameter tree with its groups,
// and factory presets, as plain aligned text. [main-thread]
void printUnitReport(std::ostream& out, platform::AUAudioUnit& unit);

} // namespace Orvanne::Mox
