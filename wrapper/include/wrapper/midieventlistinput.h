// The input side of a render event of type 10: the MIDI event list (Universal MIDI Packets) a
// host hands with a render call, read for the MPE handler.
//
// The list is read within the record's storage, which holds it up to AUMIDIEventListMaxBytes
// from the record's start, packet by packet in order, every message at the record's sample
// offset (a packet's time stamp is not used, as no render event's time within the call is):
//   1. a packet whose header does not lie within that storage ends the list, and so does the
//      end of numPackets;
//   2. a packet's words are its wordCount, at most 64 and at most what lies within the storage;
//      a packet that declares more than that is read that far and ends the list, since where
//      the next one would start is then unknown;
//   3. within a packet, message by message by the size its type gives (universalmidipacket.h):
//      a MIDI 1.0 channel-voice message is handed over as its two or three bytes, exactly as a
//      type-8 record's; a MIDI 2.0 channel-voice message goes to handleMIDI2Message; every other
//      message (utility, system, data, stream, reserved types) is passed by its size; a message
//      that runs past its packet's words is dropped.
// Every group reaches the plug-in's one event input, as every cable of type-8 records does, and
// the list's protocol is not consulted: each message states its own type.
#pragma once

#include "platform/aurenderevent.h"
#include "wrapper/mpehandler.h"

namespace Orvanne::Mox {

// Hands every channel-voice message of event's list to handler (see above). Never allocates,
// locks or waits. [render-thread]
void handleMIDIEventList(MPEHandler& handler, MPEHandler::Context& context, const platform::AUMIDIEventList& event,
                         double timestampSampleTime);

} // namespace Orvanne::Mox
