#include "wrapper/midioutputforwarder.h"

#include "wrapper/midioutputencoding.h"

#include <algorithm>
#include <cmath>

namespace Orvanne::Mox {
namespace {

// Sample times far beyond any session, and safe to add an offset to.
constexpr double latestSampleTime = 4611686018427387904.0; // 2^62

// The block's first sample as a whole sample time; a time that is not a number counts as 0.
platform::AUEventSampleTime wholeSampleTime(double sampleTime) {
    if (std::isnan(sampleTime)) return 0;
    const double clamped = std::clamp(sampleTime, -latestSampleTime, latestSampleTime);
    return static_cast<platform::AUEventSampleTime>(std::floor(clamped));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Set-up [main-thread, render calls closed]

void MIDIOutputForwarder::connect(platform::AUMIDIOutputEventBlock block, int32 eventOutputBuses) {
    hostBlock = std::move(block);
    cables = std::clamp(eventOutputBuses, 0, maxCables);
    if (hostBlock && cables > 0 && !sysExBuffer) sysExBuffer = std::make_unique<uint8[]>(maxSysExBytes);
}

void MIDIOutputForwarder::disconnect() {
    hostBlock = nullptr;
    cables = 0;
}

// ---------------------------------------------------------------------------------------------
// Sending [render-thread: no allocation, lock or wait]

void MIDIOutputForwarder::send(const EventList& events, double blockSampleTime, uint32 frameCount) const {
    if (!hostBlock || cables == 0 || frameCount == 0) return;
    const platform::AUEventSampleTime blockStart = wholeSampleTime(blockSampleTime);
    const int32 lastFrame = static_cast<int32>(std::min<uint32>(frameCount - 1, 0x7FFFFFFF));
    const int32 count = std::min(events.fillCount, events.maxSize);
    for (int32 i = 0; i < count; ++i) {
        const Event* event = events.getEventByIndex(i);
        if (!event || event->busIndex < 0 || event->busIndex >= cables) continue;
        const uint8* bytes = nullptr;
        uint32 length = 0;
        MIDIShortMessage shortMessage;
        if (event->type == Event::dataEvent) {
            length = sysExMessageOf(event->data, sysExBuffer.get(), maxSysExBytes);
            bytes = sysExBuffer.get();
        } else {
            shortMessage = shortMessageOf(*event);
            length = shortMessage.length;
            bytes = shortMessage.bytes.data();
        }
        if (length == 0) continue;
        const platform::AUEventSampleTime time = blockStart + std::clamp(event->sampleOffset, 0, lastFrame);
        // A refusal costs that message only.
        (void)(*hostBlock)(time, static_cast<uint8>(event->busIndex), static_cast<platform::NSInteger>(length), bytes);
    }
}

} // namespace Orvanne::Mox
