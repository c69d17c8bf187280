// RenderSchedule: render events (parameter changes and MIDI messages) placed at sample positions
// of an offline render, handed out block by block as the platform's render-event lists.
//
// Built on the main thread before rendering (adding allocates); eventsForBlock then only links
// the records that fall into a block, so a render loop that calls it allocates nothing:
//
//     RenderSchedule schedule;
//     schedule.noteOn(0, 0, 60, 100).noteOff(24000, 0, 60).parameter(12000, 100, 0.25f);
//     for (uint64 start = 0; start < total; start += block)
//         host.renderBlock(block, schedule.eventsForBlock(start, block));
//
// Sample times: a record's eventSampleTime is its position in the render, which is the sample
// time of the render calls' time stamps (OfflineHost counts from 0), so MIDI reaches the plug-in
// at its offset within the block. Parameter events act at the start of their block, as the
// audio unit applies them.
#pragma once

#include "orvanne/types.h"
#include "platform/aurenderevent.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Orvanne::Mox {

class RenderSchedule {
public:
    // Longest MIDI message one record carries (system exclusive included).
    static constexpr std::size_t maxMIDIBytes = 512;

    // ---- Building [main-thread] ------------------------------------------------------------------
    // Events at the same position keep the order in which they were added.

    // A parameter change (type 1), or a ramp to value over rampFrames (type 2).
    RenderSchedule& parameter(uint64 position, platform::AUParameterAddress address, float value,
                              uint32 rampFrames = 0);
    // One MIDI message (type 8; 9 when it starts with 0xF0). Ignored when empty or longer than
    // maxMIDIBytes.
    RenderSchedule& midi(uint64 position, std::initializer_list<uint8> bytes);
    RenderSchedule& midi(uint64 position, const uint8* bytes, std::size_t length);
    // Note on / off on MIDI channel 0..15 (higher channels wrap), note and velocity 0..127.
    RenderSchedule& noteOn(uint64 position, uint8 channel, uint8 note, uint8 velocity);
    RenderSchedule& noteOff(uint64 position, uint8 channel, uint8 note, uint8 velocity = 0);
    // Removes every event.
    void clear();

    // Events in the schedule.
    std::size_t size() const { return records.size(); }

    // ---- Rendering [render-thread] -----------------------------------------------------------------

    // The events at positions start .. start + frames - 1, linked in position order; null when
    // there are none. The list stays valid until the next call. Never allocates or locks.
    const platform::AURenderEvent* eventsForBlock(uint64 start, uint32 frames);

private:
    struct Record {
        uint64 position;
        std::size_t word;  // first word of the record in storage
        std::size_t order; // adding order, for events at the same position
    };

    platform::AURenderEvent& add(uint64 position, std::size_t bytes);
    platform::AURenderEvent* recordAt(std::size_t index);

    std::vector<std::uint64_t> storage; // the records' bytes, 8-byte aligned
    std::vector<Record> records;        // sorted by position, then order
};

} // namespace Orvanne::Mox
