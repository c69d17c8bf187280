// The render block hosts call: refused before allocation and above the frame limit, passed on to
// the audio unit's internal block otherwise, with MIDI scheduled from any thread in front of the
// host's events; never allocating or locking on the render thread.
#include "platform/auaudiounit.h"

#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Handed straight to AUAudioUnit::create, so these tests do not go through the component registry.
const AudioComponentDescription kInstrument{UTGetOSTypeFromString("aumu"), UTGetOSTypeFromString("rNdr"),
                                            UTGetOSTypeFromString("Tqmo"), 0, 0};

// What the internal block received, in preallocated storage so that recording allocates nothing.
struct RenderLog {
    // A flat copy of one event. Members that do not apply to its type stay 0, which lets a test
    // compare whole events with the defaulted equality.
    struct Event {
        AURenderEventType type;
        AUEventSampleTime time;
        std::uint8_t cable;
        std::uint16_t length;
        std::uint8_t first;  // first message byte
        std::uint8_t second; // second message byte, 0 when none
        AUParameterAddress address;

        bool operator==(const Event&) const = default;
    };

    // The capacity must exceed the longest list a test delivers, since further events are cut off;
    // the largest here is 4 * 60 + 1 + 2 = 243.
    std::array<Event, 512> events{};
    std::size_t eventCount = 0;
    // Adds up over the life of the log, whereas eventCount starts again with each call.
    int calls = 0;
    AUAudioFrameCount frameCount = 0;
    // Starts at -1 so that a log without any call cannot be mistaken for one that saw bus 0.
    NSInteger outputBus = -1;
    AudioBufferList* outputData = nullptr;
    bool hadPullBlock = false;

    // Builds a vector and so allocates: call it after rendering, not from the internal block or
    // while allocations are being counted.
    std::vector<Event> lastEvents() const { return {events.begin(), events.begin() + eventCount}; }
};

class RecordingUnit : public AUAudioUnit {
public:
    // Shared so that the block and a test can go on using the log after the audio unit has ended.
    const std::shared_ptr<RenderLog> log = std::make_shared<RenderLog>();
    int internalBlocksMade = 0;

    AUInternalRenderBlock internalRenderBlock() override {
        // Counts how often the block is requested; the tests expect one request per allocation of
        // render resources and none per render call.
        ++internalBlocksMade;
        // Captures the log and not the audio unit, so this block does not keep its own audio unit
        // alive.
        return makeBlock<AUInternalRenderBlock>(
            [log = log](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frameCount,
                        NSInteger outputBusNumber, AudioBufferList* outputData, const AURenderEvent* events,
                        const AURenderPullInputBlock& pullInputBlock) -> OSStatus {
                ++log->calls;
                log->frameCount = frameCount;
                log->outputBus = outputBusNumber;
                log->outputData = outputData;
                log->hadPullBlock = pullInputBlock != nullptr;
                log->eventCount = 0;
                // Walks the linked list to its null end, or until the array is full, so a longer
                // list cannot write past the storage.
                for (const AURenderEvent* e = events; e && log->eventCount < log->events.size(); e = e->head.next) {
                    RenderLog::Event& seen = log->events[log->eventCount++];
                    // Overwrites the entire entry first, because the slot may still hold an event
                    // from an earlier call.
                    seen = {e->head.eventType, e->head.eventSampleTime, 0, 0, 0, 0, 0};
                    // Short messages and system-exclusive ones are read through the same MIDI
                    // view; other types leave cable, length and bytes at 0.
                    if (e->head.eventType == AURenderEventMIDI || e->head.eventType == AURenderEventMIDISysEx) {
                        seen.cable = e->MIDI.cable;
                        seen.length = e->MIDI.length;
                        seen.first = e->MIDI.data[0];
                        // A message of one byte has no second byte to read, so its length is
                        // checked first.
                        seen.second = e->MIDI.length > 1 ? e->MIDI.data[1] : 0;
                    } else if (e->head.eventType == AURenderEventParameter) {
                        seen.address = e->parameter.parameterAddress;
                    }
                }
                return noErr;
            });
    }
};

// An audio unit whose render block holds it, as a wrapper's does.
class SelfHoldingUnit : public AUAudioUnit {
public:
    // The strong capture forms a cycle while the audio unit keeps the block: the audio unit holds
    // the block, and the block holds the audio unit. It ends only when the block is let go.
    AUInternalRenderBlock internalRenderBlock() override {
        return makeBlock<AUInternalRenderBlock>(
            [self = shared_from_this()](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount,
                                        NSInteger, AudioBufferList*, const AURenderEvent*,
                                        const AURenderPullInputBlock&) -> OSStatus { return noErr; });
    }
};

// An audio unit whose render call ends up holding its last reference: the host lets go meanwhile.
class ReleasedWhileRenderingUnit : public AUAudioUnit {
public:
    // Points at the test's own reference, which must still exist when the render call empties it.
    std::shared_ptr<AUAudioUnit>* hostReference = nullptr;

    AUInternalRenderBlock internalRenderBlock() override {
        return makeBlock<AUInternalRenderBlock>(
            [weakSelf = weak_from_this()](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount,
                                          NSInteger, AudioBufferList*, const AURenderEvent*,
                                          const AURenderPullInputBlock&) -> OSStatus {
                // The capture is weak, so the block alone does not keep the audio unit alive.
                // Locking it gives this call a reference of its own, which is what lets the reset
                // below happen without the object vanishing in the middle of the function.
                const auto self = std::static_pointer_cast<ReleasedWhileRenderingUnit>(weakSelf.lock());
                if (!self) return kAudioUnitErr_Uninitialized;
                if (self->hostReference) self->hostReference->reset();
                return noErr; // the audio unit ends here, inside the render call
            });
    }
};

class RenderBlockTest : public ::testing::Test {
protected:
    // Created but without render resources, so each test allocates them itself and can also look
    // at the state before that.
    std::shared_ptr<RecordingUnit> unit = AUAudioUnit::create<RecordingUnit>(kInstrument, 0, nullptr);
    AudioBufferListPtr output = allocateAudioBufferList(2);
    AudioTimeStamp timestamp{};

    RenderBlockTest() {
        // Not 0, so that an immediate event resolved against the block start can be told from one
        // whose time was passed on unchanged.
        timestamp.mSampleTime = 1000;
        timestamp.mFlags = kAudioTimeStampSampleTimeValid;
    }

    // Fetches the render block anew on each call and uses bus 0 without a pull block; tests that
    // need other arguments call the block directly.
    OSStatus render(AUAudioFrameCount frames, const AURenderEvent* events = nullptr) {
        return (*unit->renderBlock())(nullptr, &timestamp, frames, 0, output.get(), events, nullptr);
    }

    // The bytes live only until this function returns, while delivery happens in a later render
    // call, so the scheduling block has to take its own copy.
    void schedule(AUEventSampleTime time, std::vector<std::uint8_t> bytes, std::uint8_t cable = 0) {
        (*unit->scheduleMIDIEventBlock())(time, cable, static_cast<NSInteger>(bytes.size()), bytes.data());
    }
};

TEST_F(RenderBlockTest, RefusedBeforeAllocationAndAboveTheFrameLimit) {
    // The audio unit exists but has no resources yet. The log confirms that the refusal happens
    // before the internal block is reached.
    EXPECT_EQ(render(64), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(unit->log->calls, 0);

    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    // The internal block is fetched once, during allocation.
    EXPECT_EQ(unit->internalBlocksMade, 1);
    // The frame limit here is 512: 513 is refused, and the full 512 is let through further down.
    EXPECT_EQ(render(513), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(unit->log->calls, 0);
    // The timestamp and the output list are both required, while the action flags and the pull
    // block may be null, as the accepted calls show.
    EXPECT_EQ((*unit->renderBlock())(nullptr, nullptr, 64, 0, output.get(), nullptr, nullptr),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ((*unit->renderBlock())(nullptr, &timestamp, 64, 0, nullptr, nullptr, nullptr),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(unit->log->calls, 0);

    // Let through: the host's arguments reach the internal block as given.
    const auto pull = makeBlock<AURenderPullInputBlock>(
        [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount, NSInteger,
           AudioBufferList*) -> OSStatus { return noErr; });
    EXPECT_EQ((*unit->renderBlock())(nullptr, &timestamp, 512, 3, output.get(), nullptr, pull), noErr);
    EXPECT_EQ(unit->log->calls, 1);
    EXPECT_EQ(unit->log->frameCount, 512u);
    EXPECT_EQ(unit->log->outputBus, 3);
    EXPECT_EQ(unit->log->outputData, output.get());
    EXPECT_EQ(unit->log->hadPullBlock, true);

    // Deallocation brings back the initial state, and the call count stays at 1 because the
    // refused call does not reach the internal block.
    unit->deallocateRenderResources();
    EXPECT_EQ(render(64), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(unit->log->calls, 1);
}

TEST_F(RenderBlockTest, BaseInternalBlockAnswersNotImplemented) {
    // The class is used without a subclass, so allocation succeeds and only the render call
    // reports that there is nothing to run.
    const auto base = AUAudioUnit::create<AUAudioUnit>(kInstrument, 0, nullptr);
    ASSERT_EQ(base->allocateRenderResourcesAndReturnError(nullptr), true);
    EXPECT_EQ((*base->renderBlock())(nullptr, &timestamp, 64, 0, output.get(), nullptr, nullptr), unimpErr);
}

TEST_F(RenderBlockTest, ScheduledMIDIFromSeveralThreadsFollowsTheHostEventsWithoutAllocatingOrLocking) {
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);

    constexpr int kThreads = 4;
    constexpr int kPerThread = 60;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([block = unit->scheduleMIDIEventBlock(), t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each message names its sender: the thread number sits in the low four bits of
                // the status byte and the running count in the note byte. Thread 2's sixth message
                // is 0x92, 5, 100. The count stays below 60 and so fits a MIDI data byte.
                const std::uint8_t noteOn[3] = {static_cast<std::uint8_t>(0x90 | t), static_cast<std::uint8_t>(i), 100};
                (*block)(AUEventSampleTimeImmediate + t, static_cast<std::uint8_t>(t), 3, noteOn);
            }
        });
    }
    // All writers finish before the render call, so one call must deliver the full 240 messages
    // and the system-exclusive one sent after them comes last.
    for (auto& writer : writers) writer.join();
    const std::uint8_t sysex[6] = {0xF0, 0x7E, 0x01, 0x02, 0x03, 0xF7};
    (*unit->scheduleMIDIEventBlock())(2000, 9, 6, sysex);

    // The host's own list: a parameter event, then a MIDI event.
    AURenderEvent hostEvents[2]{};
    // Linked by hand through the first member: the parameter event at 1000, address 42, points to
    // the MIDI event at 1001, which ends the list.
    hostEvents[0].parameter = {&hostEvents[1], 1000, AURenderEventParameter, {}, 0, 42, 0.5f};
    hostEvents[1].MIDI = {nullptr, 1001, AURenderEventMIDI, 0, 3, 0, {0x80, 60, 0}};

    // Declared outside the block so that the status can be checked after the hook has ended,
    // leaving only the render call between the start of counting and the first reading.
    OSStatus status;
    {
        Orvanne::AllocationHook hook;
        status = render(128, hostEvents);
        EXPECT_EQ(hook.allocations(), 0u);
        EXPECT_EQ(hook.locks(), 0u);
    }
    EXPECT_EQ(status, noErr);
    EXPECT_EQ(hostEvents[0].head.next, &hostEvents[1]); // the host's records are not written
    EXPECT_EQ(hostEvents[1].head.next, nullptr);

    const std::vector<RenderLog::Event> events = unit->log->lastEvents();
    // 4 * 60 messages, one system-exclusive message and the host's two events make 243.
    ASSERT_EQ(events.size(), kThreads * kPerThread + 1u + 2u);
    // Scheduled MIDI first: each thread's messages in its own order, at the block start plus the
    // offset it asked for, then the system-exclusive message, then the host's own events.
    std::array<int, kThreads> nextNote{};
    const std::size_t scheduledCount = kThreads * kPerThread;
    for (std::size_t i = 0; i < scheduledCount; ++i) {
        const RenderLog::Event& e = events[i];
        const int t = e.first & 0x0F;
        // Must stop the test on failure, because this number is used as an index into nextNote
        // just below.
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(e.type, AURenderEventMIDI);
        EXPECT_EQ(e.first, 0x90 | t);
        // Messages of different threads may be mixed in any way, but within one thread the notes
        // must run 0, 1, 2 and so on. A lost, repeated or swapped message breaks the count.
        EXPECT_EQ(e.second, nextNote[t]++);
        EXPECT_EQ(e.cable, t);
        // The threads scheduled at the immediate time plus their number, and the block starts at
        // 1000, so thread 3's messages arrive with time 1003.
        EXPECT_EQ(e.time, 1000 + t);
    }
    EXPECT_EQ(nextNote, (std::array<int, kThreads>{kPerThread, kPerThread, kPerThread, kPerThread}));
    // A plain sample time is kept as given. This event at 2000 still comes before the host's event
    // at 1000, so the combined list is ordered by source and not by time.
    EXPECT_EQ(events[scheduledCount], (RenderLog::Event{AURenderEventMIDISysEx, 2000, 9, 6, 0xF0, 0x7E, 0}));
    EXPECT_EQ(events[scheduledCount + 1], (RenderLog::Event{AURenderEventParameter, 1000, 0, 0, 0, 0, 42}));
    EXPECT_EQ(events[scheduledCount + 2], (RenderLog::Event{AURenderEventMIDI, 1001, 0, 3, 0x80, 60, 0}));

    // Delivered once.
    EXPECT_EQ(render(128), noErr);
    // The second call passes no host events, so a count of 0 means that the first one emptied the
    // queue.
    EXPECT_EQ(unit->log->eventCount, 0u);
}

TEST_F(RenderBlockTest, ScheduledMIDIWaitsForACallThatIsLetThrough) {
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    schedule(AUEventSampleTimeImmediate, {0x90, 64, 1});
    // 4096 frames exceed the limit, and a refused call must not use up the queued message.
    EXPECT_EQ(render(4096), kAudioUnitErr_TooManyFramesToProcess);
    // Zero frames is a valid call, and it delivers the waiting message even though no audio is
    // rendered.
    EXPECT_EQ(render(0), noErr);
    EXPECT_EQ(unit->log->lastEvents(), (std::vector<RenderLog::Event>{{AURenderEventMIDI, 1000, 0, 3, 0x90, 64, 0}}));

    // Messages the block cannot carry are dropped.
    std::vector<std::uint8_t> tooLong(AUHostRenderPath::kMaxMIDIMessageBytes + 1, 0xF0);
    // One byte over the longest message the block carries. The two calls after it try a negative
    // length and a null pointer, and the empty list below covers all three.
    schedule(0, tooLong);
    (*unit->scheduleMIDIEventBlock())(0, 0, -1, tooLong.data());
    (*unit->scheduleMIDIEventBlock())(0, 0, 3, nullptr);
    EXPECT_EQ(render(16), noErr);
    EXPECT_EQ(unit->log->eventCount, 0u);
}

TEST_F(RenderBlockTest, MIDIScheduledWhileNotAllocatedIsDroppedAtAllocation) {
    // Scheduled before there are resources to render with. Allocation clears it, so a note left
    // over from an earlier session does not sound when rendering starts.
    schedule(AUEventSampleTimeImmediate, {0x90, 64, 1});
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    schedule(AUEventSampleTimeImmediate, {0x80, 64, 0});
    EXPECT_EQ(render(16), noErr);
    // Only the 0x80 message scheduled after allocation arrives; the 0x90 one is gone.
    EXPECT_EQ(unit->log->lastEvents(), (std::vector<RenderLog::Event>{{AURenderEventMIDI, 1000, 0, 3, 0x80, 64, 0}}));
}

TEST_F(RenderBlockTest, BlocksOutliveTheAudioUnitSafely) {
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    const AURenderBlock renderBlock = unit->renderBlock();
    const AUScheduleMIDIEventBlock scheduleBlock = unit->scheduleMIDIEventBlock();
    // Taken before the audio unit is released, since the log could not be reached through it
    // afterwards.
    const std::shared_ptr<RenderLog> log = unit->log;
    // Drops the last strong reference. The two blocks do not extend the audio unit's life, so
    // scheduling has no effect and rendering is refused without touching the log.
    unit.reset();

    const std::uint8_t noteOn[3] = {0x90, 60, 1};
    (*scheduleBlock)(0, 0, 3, noteOn);
    EXPECT_EQ((*renderBlock)(nullptr, &timestamp, 16, 0, output.get(), nullptr, nullptr), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(log->calls, 0);
}

TEST_F(RenderBlockTest, AudioUnitThatEndsInsideARenderCall) {
    auto created = AUAudioUnit::create<ReleasedWhileRenderingUnit>(kInstrument, 0, nullptr);
    ASSERT_EQ(created->allocateRenderResourcesAndReturnError(nullptr), true);
    std::shared_ptr<AUAudioUnit> host = created;
    created->hostReference = &host;
    const std::weak_ptr<AUAudioUnit> watch = host;
    // Fetched beforehand because the render call itself will empty host.
    const AURenderBlock renderBlock = host->renderBlock();
    // Leaves host as the only lasting reference, so that resetting it inside the call ends the
    // audio unit once the call's own references go.
    created.reset();

    // The call during which the audio unit ends still returns its normal status; only the next one
    // finds it gone and is refused.
    EXPECT_EQ((*renderBlock)(nullptr, &timestamp, 16, 0, output.get(), nullptr, nullptr), noErr);
    EXPECT_EQ(watch.expired(), true);
    EXPECT_EQ((*renderBlock)(nullptr, &timestamp, 16, 0, output.get(), nullptr, nullptr), kAudioUnitErr_Uninitialized);
}

TEST_F(RenderBlockTest, AnInternalBlockHoldsItsAudioUnitOnlyWhileAllocated) {
    auto holding = AUAudioUnit::create<SelfHoldingUnit>(kInstrument, 0, nullptr);
    const std::weak_ptr<SelfHoldingUnit> watch = holding;
    ASSERT_EQ(holding->allocateRenderResourcesAndReturnError(nullptr), true);
    holding.reset();
    // The test has given up its reference, so what keeps the audio unit alive is the internal
    // block it received at allocation.
    ASSERT_EQ(watch.expired(), false);

    // The locked temporary keeps the audio unit alive until the statement ends. Deallocation lets
    // go of the internal block and its capture, so the temporary is then the last reference and
    // its end destroys the audio unit.
    watch.lock()->deallocateRenderResources();
    EXPECT_EQ(watch.expired(), true);
}

TEST_F(RenderBlockTest, RenderingWhileTheHostAllocatesAndDeallocatesIsSafe) {
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    // Counts any status other than success and the refusal for missing resources; those two are
    // the only answers expected while the main thread allocates and deallocates.
    std::atomic<int> unexpected{0};
    std::thread renderer([&, block = unit->renderBlock()] {
        // The thread has its own timestamp and buffer list, so the only object it shares with the
        // main thread's calls is the audio unit itself.
        AudioTimeStamp stamp{};
        AudioBufferListPtr list = allocateAudioBufferList(2);
        while (!stop.load()) {
            const OSStatus status = (*block)(nullptr, &stamp, 32, 0, list.get(), nullptr, nullptr);
            if (status == noErr) ++rendered;
            else if (status != kAudioUnitErr_Uninitialized) ++unexpected;
            stamp.mSampleTime += 32;
        }
    });
    std::thread midi([&, block = unit->scheduleMIDIEventBlock()] {
        // A message of one byte, the shortest kind, sent without pause so that scheduling also
        // overlaps both allocation and deallocation.
        const std::uint8_t clock[1] = {0xF8};
        while (!stop.load()) (*block)(AUEventSampleTimeImmediate, 0, 1, clock);
    });
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
        // Deallocate while render calls are going through.
        const int before = rendered.load();
        while (rendered.load() == before) std::this_thread::yield();
        // Reached only after at least one further successful render, which means the deallocation
        // falls among running calls and not before the renderer has started.
        unit->deallocateRenderResources();
    }
    stop.store(true);
    // Both threads use locals of this test through references, so they must be joined before it
    // returns; the stop flag is set first, or the joins would wait for ever.
    renderer.join();
    midi.join();
    EXPECT_EQ(unexpected.load(), 0);
    // One internal block for each of the 50 allocations, however many render calls took place
    // between them.
    EXPECT_EQ(unit->internalBlocksMade, 50);
}

} // namespace
