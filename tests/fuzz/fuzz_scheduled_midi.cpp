// Fuzzes the host render path (AUHostRenderPath), behind every audio unit's renderBlock and
// scheduleMIDIEventBlock: MIDI scheduled with arbitrary bytes, lengths (0, negative, beyond the
// longest message), cables and sample times (immediate ones, the far ends of the range), render
// calls with arbitrary frame counts and time stamps (NaN too), closing and opening, against a
// model of the queue. The internal render block checks each call it receives. Checks:
//   - scheduling succeeds exactly for 1 to kMaxMIDIMessageBytes bytes while fewer than
//     kMIDIQueueCapacity messages wait;
//   - a render call is refused, taking nothing from the queue, while closed, above
//     maximumFramesToRender, without a time stamp or output list, or without an internal block;
//     otherwise the block runs once and its status comes back;
//   - the block sees every waiting message, in order, as one record of type 8 (9 when it starts
//     with 0xF0) with its length, cable, bytes and delivery time (an immediate time counted from
//     the block's start), followed by exactly the host's own records, which stay unchanged;
//   - opening drops what was scheduled while closed.
#include "platform/auhostrenderpath.h"
#include "support/fuzzcheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

using namespace platform;
using fuzzsupport::check;

namespace {

struct Message {
    AUEventSampleTime time;
    std::uint8_t cable;
    std::vector<std::uint8_t> bytes;
};

// The time a message scheduled at scheduled arrives with, in a block starting at start: wide
// arithmetic, so the model itself cannot overflow.
AUEventSampleTime deliveredAt(AUEventSampleTime scheduled, double start) {
    const __int128 offset = static_cast<__int128>(scheduled) - AUEventSampleTimeImmediate;
    if (offset < 0 || offset >= (__int128{1} << 31)) return scheduled;
    const AUEventSampleTime blockStart =
        start >= -9.0e18 && start <= 9.0e18 ? static_cast<AUEventSampleTime>(start) : 0;
    return blockStart + static_cast<AUEventSampleTime>(offset);
}

AUEventSampleTime sampleTime(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return in.ConsumeIntegral<AUEventSampleTime>();
    case 1: return AUEventSampleTimeImmediate + in.ConsumeIntegralInRange<int64_t>(-2, 4096);
    case 2: return AUEventSampleTimeImmediate + (int64_t{1} << 31) + in.ConsumeIntegralInRange<int64_t>(-2, 1);
    case 3: return in.ConsumeBool() ? INT64_MAX - in.ConsumeIntegralInRange<int64_t>(0, 2) : INT64_MIN;
    default: return in.ConsumeIntegralInRange<AUEventSampleTime>(0, 1 << 20);
    }
}

double timestampTime(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return in.ConsumeBool() ? 1e300 : -1e300;
    case 2: return in.ConsumeFloatingPoint<double>();
    default: return static_cast<double>(in.ConsumeIntegralInRange<int64_t>(-1000, 1 << 20));
    }
}

class Harness {
public:
    Harness() {
        block = makeBlock<AUInternalRenderBlock>([this](AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp,
                                                        AUAudioFrameCount, NSInteger, AudioBufferList*,
                                                        const AURenderEvent* events, const AURenderPullInputBlock&) {
            return receive(*timestamp, events);
        });
    }

    // The state a new input starts from: open, nothing waiting, the default frame limit. The path
    // is made once (its queue is large), so this is how inputs stay apart.
    void reset() {
        path.open(block);
        path.setMaximumFramesToRender(AUHostRenderPath::kDefaultMaximumFramesToRender);
        open = true;
        withBlock = true;
        waiting.clear();
    }

    void step(FuzzedDataProvider& in) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1: schedule(in); break;
        case 2: render(in); break;
        case 3:
            path.close();
            open = false;
            break;
        case 4: {
            // A null internal block is possible: render calls then answer unimpErr.
            withBlock = in.ConsumeIntegralInRange<int>(0, 7) != 0;
            path.open(withBlock ? block : nullptr);
            open = true;
            waiting.clear();
            break;
        }
        case 5: path.setMaximumFramesToRender(in.ConsumeIntegralInRange<AUAudioFrameCount>(0, 4096)); break;
        }
    }

private:
    void schedule(FuzzedDataProvider& in) {
        const AUEventSampleTime time = sampleTime(in);
        const auto cable = in.ConsumeIntegral<std::uint8_t>();
        NSInteger length = 0;
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: length = in.ConsumeIntegral<NSInteger>(); break;
        case 1: length = AUHostRenderPath::kMaxMIDIMessageBytes + in.ConsumeIntegralInRange<int>(-1, 1); break;
        case 2: length = in.ConsumeIntegralInRange<NSInteger>(-1, 3); break;
        default: length = in.ConsumeIntegralInRange<NSInteger>(1, 40); break;
        }
        // The bytes sit in an allocation of exactly the length (when that is sensible).
        const std::size_t held = length > 0 && length <= 4096 ? static_cast<std::size_t>(length) : 0;
        std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(held);
        bytes.resize(held);
        if (held > 0 && in.ConsumeBool()) bytes[0] = 0xF0;
        std::unique_ptr<std::uint8_t[]> exact(held || in.ConsumeBool() ? new std::uint8_t[held] : nullptr);
        if (held) std::memcpy(exact.get(), bytes.data(), held);

        const bool acceptable = exact && length >= 1 && static_cast<std::uint64_t>(length) <= AUHostRenderPath::kMaxMIDIMessageBytes &&
                                waiting.size() < AUHostRenderPath::kMIDIQueueCapacity;
        check(path.scheduleMIDIEvent(time, cable, length, exact.get()) == acceptable,
              "scheduling succeeds exactly for a message that fits a queue with room", length);
        if (acceptable) waiting.push_back({time, cable, std::move(bytes)});
    }

    void render(FuzzedDataProvider& in) {
        AudioTimeStamp stamp{};
        stamp.mSampleTime = timestampTime(in);
        const auto frames = in.ConsumeIntegralInRange<AUAudioFrameCount>(0, 5000);
        const bool withStamp = in.ConsumeIntegralInRange<int>(0, 15) != 0;
        const bool withOutput = in.ConsumeIntegralInRange<int>(0, 15) != 0;
        answer = in.ConsumeIntegral<OSStatus>();
        // The host's own records: parameter events, read-only to the path.
        const int hostCount = in.ConsumeIntegralInRange<int>(0, 3);
        hostEvents.assign(static_cast<std::size_t>(hostCount), AURenderEvent{});
        for (int i = 0; i < hostCount; ++i) {
            hostEvents[static_cast<std::size_t>(i)].parameter.eventType = AURenderEventParameter;
            hostEvents[static_cast<std::size_t>(i)].parameter.parameterAddress = static_cast<AUParameterAddress>(i);
            if (i + 1 < hostCount) hostEvents[static_cast<std::size_t>(i)].head.next = &hostEvents[static_cast<std::size_t>(i) + 1];
        }
        const std::vector<AURenderEvent> before = hostEvents;
        const AURenderEvent* hostHead = hostEvents.empty() ? nullptr : hostEvents.data();
        AudioBufferListPtr output = allocateAudioBufferList(1);

        const bool letThrough =
            open && frames <= path.maximumFramesToRender() && withStamp && withOutput && withBlock;
        OSStatus expected = answer;
        if (!open) expected = kAudioUnitErr_Uninitialized;
        else if (frames > path.maximumFramesToRender()) expected = kAudioUnitErr_TooManyFramesToProcess;
        else if (!withStamp || !withOutput) expected = kAudioUnitErr_InvalidParameter;
        else if (!withBlock) expected = unimpErr;
        blockCalls = 0;
        expectedHostHead = hostHead;
        const OSStatus status = path.render(nullptr, withStamp ? &stamp : nullptr, frames, 0,
                                            withOutput ? output.get() : nullptr, hostHead, nullptr);
        check(status == expected, "the render call answers as the path's rules say", status);
        check(blockCalls == (letThrough ? 1 : 0), "the internal block runs exactly for a call let through");
        check(before.empty() || std::memcmp(before.data(), hostEvents.data(), before.size() * sizeof(AURenderEvent)) == 0,
              "the host's records stay unchanged");
    }

    OSStatus receive(const AudioTimeStamp& timestamp, const AURenderEvent* events) {
        ++blockCalls;
        const AURenderEvent* event = events;
        for (const Message& message : waiting) {
            check(event != nullptr, "every waiting message reaches the render call");
            const auto length = static_cast<std::uint16_t>(message.bytes.size());
            check(event->head.eventType == (message.bytes[0] == 0xF0 ? AURenderEventMIDISysEx : AURenderEventMIDI),
                  "a message's type follows its first byte");
            check(event->MIDI.length == length && event->MIDI.cable == message.cable, "a message keeps length and cable");
            check(event->head.eventSampleTime == deliveredAt(message.time, timestamp.mSampleTime),
                  "a message arrives at its time", event->head.eventSampleTime);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(event) + AUMIDIEventBytesOffset;
            check(std::memcmp(bytes, message.bytes.data(), length) == 0, "a message keeps its bytes");
            event = event->head.next;
        }
        check(event == expectedHostHead, "the host's records follow the scheduled ones");
        waiting.clear();
        return answer;
    }

    AUHostRenderPath path;
    AUInternalRenderBlock block;
    bool open = false;
    bool withBlock = true;
    std::deque<Message> waiting;
    std::vector<AURenderEvent> hostEvents;
    const AURenderEvent* expectedHostHead = nullptr;
    OSStatus answer = noErr;
    int blockCalls = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    FuzzedDataProvider in(data, size);
    harness.reset();
    while (in.remaining_bytes() > 0) harness.step(in);
    return 0;
}
