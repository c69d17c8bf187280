// MIDIOutputForwarder: the plug-in's output events of one render call to the host's MIDI output
// block (platform::AUMIDIOutputEventBlock), as MIDI 1.0 messages (midioutputencoding.h).
//
// Thread rule:
//   - connect and disconnect run on the main thread while the engine's render calls are closed
//     (render resources being allocated or deallocated): the block and the bus count a call reads
//     never change under it;
//   - send runs on the render thread, after processBlock; it never allocates, locks or waits.
//
// What send does with each event of the list, in list order:
//   - an event of a bus that is not one of the plug-in's event output buses is dropped; the bus
//     index is the message's cable;
//   - its sample offset is clamped into the block (0 .. frames - 1: a plug-in's note off at an
//     offset past the block still ends its note) and added to the block's first sample time;
//   - the message goes to the host's block; one the host refuses (a status other than noErr) is
//     dropped, and the rest still go.
#pragma once

#include "hosting/eventlist.h"
#include "platform/aublocks.h"

#include <memory>

namespace Orvanne::Mox {

class MIDIOutputForwarder {
public:
    // Cables are 8-bit: at most this many event output buses are heard.
    static constexpr int32 maxCables = 256;

    // Sends to block from the next render call on, the events of the first eventOutputBuses buses
    // (clamped to 0..maxCables); a null block or no bus sends nothing. Makes the buffer system-
    // exclusive messages are framed in, once. [main-thread, render calls closed]
    void connect(platform::AUMIDIOutputEventBlock block, int32 eventOutputBuses);
    // Drops the host's block. [main-thread, render calls closed]
    void disconnect();
    bool isConnected() const { return hostBlock != nullptr; }

    // Sends the events of one block of frameCount frames beginning at blockSampleTime (see the top
    // of this file). [render-thread] Never allocates, locks or waits.
    void send(const EventList& events, double blockSampleTime, uint32 frameCount) const;

private:
    platform::AUMIDIOutputEventBlock hostBlock;
    int32 cables = 0;
    std::unique_ptr<uint8[]> sysExBuffer;
};

} // namespace Orvanne::Mox
