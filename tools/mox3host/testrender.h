// The test render of mox3-host: a 440 Hz sine at -12 dBFS into a unit with an input bus (an
// effect), a phrase of MIDI notes into one without (an instrument, a MIDI effect), then the levels
// per channel and, for a unit with MIDI outputs, the MIDI it sent.
#pragma once

#include "hostoptions.h"

#include "offlinehost/midioutputrecorder.h"
#include "offlinehost/offlinehost.h"

#include <ostream>
#include <string>

namespace Orvanne::Mox {

// Renders options.seconds at the prepared rate in blocks of the prepared size, and prints what was
// played and the input and output levels (RMS and peak, dBFS) of every channel; when the unit has
// MIDI outputs, also what midiOutput (the host's MIDI output block, set before the unit was
// prepared) received: a count per kind of message and the first few messages. False, with the
// failing render call and its status in error, when a render call fails. [main-thread]
bool runTestRender(std::ostream& out, OfflineHost& host, const HostOptions& options, MIDIOutputRecorder& midiOutput,
                   std::string& error);

} // namespace Orvanne::Mox
