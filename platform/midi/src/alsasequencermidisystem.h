// The MIDI system of the machine: the ALSA sequencer.
#pragma once

#include "platform/midisystem.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// [any-thread] Opens the sequencer as a client named clientName and starts its MIDI thread; null
// with the reason when the sequencer cannot be opened.
std::shared_ptr<MIDISystem> openALSASequencerMIDISystem(std::string_view clientName, std::string* reason);

} // namespace platform
