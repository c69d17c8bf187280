// The test render of mox3-host: a 440 Hz sine at -12 dBFS into a unit with an input bus (an
// effect), a phrase of MIDI notes into one without (an instrument), then the levels per channel.
#pragma once

#include "hostoptions.h"

#include "offlinehost/offlinehost.h"

#include <ostream>
#include <string>

namespace Orvanne::Mox {

// Renders options.seconds at the prepared rate in blocks of the prepared size, and prints what was
// played and the input and output levels (RMS and peak, dBFS) of every channel. False, with the
// failing render call and its status in error, when a render call fails. [main-thread]
bool runTestRender(std::ostream& out, OfflineHost& host, const HostOptions& options, std::string& error);

} // namespace Orvanne::Mox
