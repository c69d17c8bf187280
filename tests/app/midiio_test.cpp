// MidiIO over an in-process MIDI system that each test installs and drives: connections to every
// source and their rebuilding on setup changes, input from sources and from the virtual
// destination, activation and its undoing, names, and the sharing of its state between the
// callers' threads and the MIDI thread (run these under the thread sanitizer).
#include "app/midiio.h"
#include "midirecorder.h"
#include "platform/inprocessmidisystem.h"
#include "platform/midisystem.h"
#include "platform/nsbundle.h"
#include "platform/nsdictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using Orvanne::Mox::MidiIO;
using miditest::Packets;
using miditest::packetList;
using miditest::packetsOf;

namespace {

// Longest wait for the MIDI system to finish its deliveries. The callers check the result of that
// wait, so a stuck delivery fails the test after ten seconds instead of hanging it.
constexpr auto patience = std::chrono::seconds(10);
using Sources = std::vector<MIDIEndpointRef>;

// What a MidiIO's callback receives.
class Received {
public:
    // The returned function keeps a pointer to this object, so a Received has to outlive the
    // MidiIO it is given to. The packets are turned into values here, on the delivering thread,
    // for the test to compare later.
    MidiIO::Callback callback() {
        return [this](const MIDIPacketList* list) {
            std::lock_guard lock(mutex);
            lists.push_back(packetsOf(list));
            // Recorded under the same lock as the list, so entry i of threads belongs to entry i
            // of lists.
            threads.push_back(std::this_thread::get_id());
        };
    }
    // Returns a copy made under the lock: the test can go through it while the MIDI thread appends
    // further lists.
    std::vector<Packets> packetLists() const {
        std::lock_guard lock(mutex);
        return lists;
    }
    std::vector<std::thread::id> deliveryThreads() const {
        std::lock_guard lock(mutex);
        return threads;
    }

private:
    mutable std::mutex mutex;
    std::vector<Packets> lists;
    std::vector<std::thread::id> threads;
};

// The operations a MidiIO makes, in order, from every thread.
class CallLog {
public:
    // The system asks the hook at each operation. noErr lets the operation go ahead, another
    // status makes it fail. The call is logged before that choice, so a failed operation appears
    // in the log too. The hook points to this log, which must live as long as the hook is set.
    InProcessMIDISystem::CallHook hook() {
        return [this](MIDICall call) {
            std::lock_guard lock(mutex);
            log.push_back(call);
            return call == failing ? kMIDIUnknownError : noErr;
        };
    }
    std::vector<MIDICall> calls() const {
        std::lock_guard lock(mutex);
        return log;
    }
    // Set to an operation to make each call of it fail. Tests that leave it alone rely on -1
    // matching no operation.
    MIDICall failing = static_cast<MIDICall>(-1);

private:
    mutable std::mutex mutex;
    std::vector<MIDICall> log;
};

// The sources as the system lists them, the reference for MidiIO's own list. The count is read
// again on each pass, so this is a reliable snapshot only once no other thread changes the setup.
Sources systemSources() {
    Sources sources;
    for (ItemCount i = 0; i < MIDIGetNumberOfSources(); ++i) sources.push_back(MIDIGetSource(i));
    return sources;
}

// A failed look-up is recorded as a test failure by the EXPECT and the function still returns,
// since ASSERT cannot be used where a value is returned.
std::string nameOf(MIDIObjectRef object) {
    std::string name;
    EXPECT_EQ(MIDIObjectGetStringProperty(object, kMIDIPropertyName, &name), noErr);
    return name;
}

class MidiIOTest : public ::testing::Test {
protected:
    // Has to happen before a test creates its MidiIO, which activates itself on construction and
    // needs this system for its client, port and destination.
    void SetUp() override { ASSERT_TRUE(MIDISystem::install(system)); }
    // Runs after the test body's locals are gone, so each MidiIO has been destroyed and must have
    // disposed of its client by now. The hook is cleared first because hooks refer to those
    // locals. The main bundle is reset for the test that replaces it.
    void TearDown() override {
        system->setCallHook(nullptr);
        EXPECT_EQ(system->clientCount(), 0u) << "a client was left behind";
        MIDISystem::install(nullptr);
        NSBundle::setMainBundle(nullptr);
    }

    // Waits for input and setup notifications alike. A failed ASSERT here leaves just this helper:
    // the test body carries on after it.
    void delivered() { ASSERT_TRUE(system->waitUntilDelivered(patience)); }
    // Hands the packets over as one list. The callback runs on the MIDI thread, so a test calls
    // delivered() before it looks at what was received.
    void send(MIDIEndpointRef source, const Packets& packets) {
        const auto list = packetList(packets);
        ASSERT_EQ(system->sendFromSource(source, list.list(), list.byteSize()), noErr);
    }
    void sendTo(MIDIEndpointRef destination, const Packets& packets) {
        const auto list = packetList(packets);
        ASSERT_EQ(system->sendToDestination(destination, list.list(), list.byteSize()), noErr);
    }
    // Sources created before the MidiIO, with their notifications delivered.
    Sources sources(int count) {
        Sources made;
        for (int i = 0; i < count; ++i) made.push_back(system->createSource("Source " + std::to_string(i)));
        EXPECT_TRUE(system->waitUntilDelivered(patience));
        return made;
    }

    // Members of the fixture, so both outlive the MidiIO that a test body creates, even while its
    // destructor still runs.
    std::shared_ptr<InProcessMIDISystem> system = std::make_shared<InProcessMIDISystem>();
    Received received;
};

} // namespace

// ================================ connections and input

TEST_F(MidiIOTest, ActivationConnectsEverySourceInIndexOrderAndEachSetupChangeRebuilds) {
    const Sources made = sources(3);
    MidiIO io(received.callback());
    ASSERT_TRUE(io.isActive());
    EXPECT_EQ(io.sources(), made);

    // Taking out the middle one of three shows that the rest keep their order. The test does not
    // call onSetupChanged() itself: the rebuild comes from the system's notification, hence
    // delivered() before the list is read.
    ASSERT_EQ(system->removeSource(made[1]), noErr);
    delivered();
    EXPECT_EQ(io.sources(), (Sources{made[0], made[2]}));

    const MIDIEndpointRef late = system->createSource("Late");
    delivered();
    EXPECT_EQ(io.sources(), (Sources{made[0], made[2], late}));
    // Input from the late source proves that it is really connected and not merely listed.
    send(late, {{0x90, 60, 100}});
    delivered();
    EXPECT_EQ(received.packetLists(), (std::vector<Packets>{{{0x90, 60, 100}}}));
}

TEST_F(MidiIOTest, InputFromASourceAndFromTheVirtualDestinationReachesTheCallbackOnTheMIDIThread) {
    const Sources made = sources(1);
    MidiIO io(received.callback());
    ASSERT_NE(io.virtualDestination(), 0u);

    // Two packets sent together stay one list, and the two sends arrive as two lists in the order
    // they were made: the expected value has two entries, the first with two packets.
    send(made[0], {{0x90, 60, 100}, {0x80, 60, 0}});
    sendTo(io.virtualDestination(), {{0xB0, 64, 127}});
    delivered();
    EXPECT_EQ(received.packetLists(), (std::vector<Packets>{{{0x90, 60, 100}, {0x80, 60, 0}}, {{0xB0, 64, 127}}}));
    for (const auto thread : received.deliveryThreads()) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(MidiIOTest, WithAnEmptyCallbackInputIsReceivedAndDropped) {
    const Sources made = sources(1);
    MidiIO io(nullptr);
    ASSERT_TRUE(io.isActive());
    // Both ways in are tried, since each has to cope with having no callback to call.
    send(made[0], {{0x90, 60, 100}});
    sendTo(io.virtualDestination(), {{0x90, 61, 100}});
    delivered();
    EXPECT_EQ(io.sources(), made);
}

// ================================ activation and deactivation

TEST_F(MidiIOTest, ActivatingAnActiveObjectCreatesNothingAndDeactivatingAnInactiveOneSucceeds) {
    const Sources made = sources(2);
    CallLog log; // outlives the MidiIO, whose teardown it sees
    MidiIO io(received.callback());
    // Set after the construction, so the log starts empty and any entry would come from the second
    // activate().
    system->setCallHook(log.hook());

    EXPECT_TRUE(io.activate());
    EXPECT_TRUE(log.calls().empty());

    EXPECT_TRUE(io.deactivate());
    // Teardown in reverse order of creation: one disconnect for each of the two sources, then the
    // virtual destination, the input port and last the client that owns them.
    EXPECT_EQ(log.calls(), (std::vector<MIDICall>{MIDICall::portDisconnectSource, MIDICall::portDisconnectSource,
                                                  MIDICall::endpointDispose, MIDICall::portDispose,
                                                  MIDICall::clientDispose}));
    EXPECT_FALSE(io.isActive());
    EXPECT_TRUE(io.sources().empty());
    EXPECT_EQ(system->clientCount(), 0u);
    // The second deactivation succeeds without touching the system: the log still holds the five
    // calls of the first.
    EXPECT_TRUE(io.deactivate());
    EXPECT_EQ(log.calls().size(), 5u);

    // Inactive: setup changes connect nothing; a new activation starts over.
    io.onSetupChanged();
    io.onSourceAdded(made[0]);
    EXPECT_TRUE(io.sources().empty());
    EXPECT_TRUE(io.activate());
    EXPECT_EQ(io.sources(), made);
}

TEST_F(MidiIOTest, AFailedStepUndoesTheStepsBeforeItAndLeavesAnInactiveObject) {
    sources(1);
    struct Case {
        MIDICall failing;
        std::vector<MIDICall> expected;
    };
    // Each list holds the creations up to and including the failing one, then the undoing of those
    // that succeeded, newest first. When destinationCreate fails, the port and then the client are
    // disposed of, but no endpoint, as none was made. A failed clientCreate leaves nothing to
    // undo.
    const Case cases[] = {
        {MIDICall::clientCreate, {MIDICall::clientCreate}},
        {MIDICall::inputPortCreate, {MIDICall::clientCreate, MIDICall::inputPortCreate, MIDICall::clientDispose}},
        {MIDICall::destinationCreate,
         {MIDICall::clientCreate, MIDICall::inputPortCreate, MIDICall::destinationCreate, MIDICall::portDispose,
          MIDICall::clientDispose}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failing));
        CallLog log;
        log.failing = c.failing;
        system->setCallHook(log.hook());
        MidiIO io(received.callback());
        // Cleared straight after the construction, so that the failure hits the constructor's
        // activation and the activate() further down can succeed.
        system->setCallHook(nullptr);

        EXPECT_EQ(log.calls(), c.expected);
        EXPECT_FALSE(io.isActive());
        EXPECT_EQ(io.midiClient(), 0u);
        EXPECT_EQ(io.midiInputPort(), 0u);
        EXPECT_EQ(io.virtualDestination(), 0u);
        EXPECT_EQ(system->clientCount(), 0u);
        EXPECT_TRUE(io.activate()); // nothing left over stands in the way
        EXPECT_EQ(io.sources().size(), 1u);
    }
}

// ================================ names, duplicates, long messages, sharing and teardown

TEST_F(MidiIOTest, AnEmptyBundleIdentifierOrNameFallsBackToTheProgramsName) {
    // The glibc variable with the program's name without its directory.
    const std::string program = program_invocation_short_name;
    struct Case {
        const char* trace;
        NSDictionary::Entries info;
        std::string clientName, destinationName;
    };
    // The two names fall back independently: in the last case the number 7 is no usable name, so
    // the destination takes the program's name while the client keeps its identifier.
    const Case cases[] = {
        {"both given", {{"CFBundleIdentifier", "org.orvanne.WrapperHost"}, {"CFBundleName", "WrapperHost"}},
         "org.orvanne.WrapperHost", "WrapperHost"},
        {"both empty", {{"CFBundleIdentifier", ""}, {"CFBundleName", ""}}, program, program},
        {"both missing", {}, program, program},
        {"a name that is no text", {{"CFBundleIdentifier", "org.orvanne.x"}, {"CFBundleName", 7}}, "org.orvanne.x",
         program},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        // Must be in place before the MidiIO is constructed, because the constructor creates the
        // client and the destination under these names.
        NSBundle::setMainBundle(std::make_shared<NSBundle>("/nowhere", NSDictionary::dictionaryWithEntries(c.info)));
        MidiIO io(received.callback());
        ASSERT_TRUE(io.isActive());
        EXPECT_EQ(nameOf(io.midiClient()), c.clientName);
        EXPECT_EQ(nameOf(io.virtualDestination()), c.destinationName);
        EXPECT_EQ(nameOf(io.midiInputPort()), "Input");
    }
}

TEST_F(MidiIOTest, ASourceIsNeverConnectedTwice) {
    const Sources made = sources(2);
    CallLog log;
    MidiIO io(received.callback());
    // Both sources were connected on construction, so these announcements must change nothing.
    io.onSourceAdded(made[0]);
    io.onSourceAdded(made[1]);
    EXPECT_EQ(io.sources(), made);

    // Every entry is a connection of its own: deactivating disconnects each exactly once.
    system->setCallHook(log.hook());
    EXPECT_TRUE(io.deactivate());
    const auto calls = log.calls();
    // Two sources, two disconnects. A duplicate connection kept as an entry would show as a third.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), MIDICall::portDisconnectSource), 2);
}

TEST_F(MidiIOTest, OnlySourcesThatCouldBeConnectedAreListed) {
    const Sources made = sources(3);
    MidiIO io(received.callback());

    // The last source goes between the count and the look-up: its index gives 0, which is skipped.
    bool removed = false;
    // The hook runs at the first look-up, when the count of three has already been taken. Indexes
    // 0 and 1 still find their sources and index 2 finds none. The flag is raised before the
    // removal, so that it happens once.
    system->setCallHook([&](MIDICall call) {
        if (call == MIDICall::source && !removed) {
            removed = true;
            system->removeSource(made[2]);
        }
        return noErr;
    });
    io.onSetupChanged();
    system->setCallHook(nullptr);
    EXPECT_EQ(io.sources(), (Sources{made[0], made[1]}));
    // The removal's own notification has to be through before the next part. A rebuild that it
    // caused after the refusing hook is cleared would connect the sources again and fill the list
    // expected to be empty.
    delivered();

    // A connection the system refuses, and a source that does not exist, are not listed.
    system->setCallHook([](MIDICall call) { return call == MIDICall::portConnectSource ? kMIDIUnknownError : noErr; });
    // A rebuild starts over: the two connections that existed before do not stay listed when
    // connecting them again is refused.
    io.onSetupChanged();
    system->setCallHook(nullptr);
    EXPECT_TRUE(io.sources().empty());
    io.onSourceAdded(0);
    io.onSourceAdded(0x7fffffff);
    EXPECT_TRUE(io.sources().empty());
}

TEST_F(MidiIOTest, ASystemExclusiveMessageLongerThanAnyBufferArrivesWhole) {
    const Sources made = sources(1);
    MidiIO io(received.callback());
    // 257 is one byte more than the data array declared in MIDIPacket, and 65535 is the largest
    // value of its 16-bit length.
    for (const std::size_t length : {std::size_t(257), std::size_t(4096), std::size_t(65535)}) {
        SCOPED_TRACE(length);
        std::vector<Byte> sysex(length, 0x2A);
        sysex.front() = 0xF0;
        sysex.back() = 0xF7;
        send(made[0], {sysex});
        sendTo(io.virtualDestination(), {sysex});
        delivered();
        // The lists pile up over the rounds, so the last two belong to this length: in the third
        // round these are entries 4 and 5 of six.
        const auto lists = received.packetLists();
        ASSERT_GE(lists.size(), 2u);
        EXPECT_EQ(lists[lists.size() - 2], (Packets{sysex}));
        EXPECT_EQ(lists.back(), (Packets{sysex}));
    }
}

TEST_F(MidiIOTest, TheMIDIThreadNeverWaitsForTheSourcesAndLeavesItsSetupChangeToTheHolder) {
    const Sources made = sources(3);
    MidiIO io(received.callback());

    // Another thread rebuilds and is held inside, after it counted three sources.
    std::promise<void> inside, release;
    auto released = release.get_future().share();
    std::atomic<std::thread::id> holder;
    // Stops the rebuilding thread at its first look-up. Look-ups by other threads pass, as do its
    // own later ones, which the rebuild left to it needs; a second set_value() would throw.
    system->setCallHook([&, blocked = false](MIDICall call) mutable {
        if (call == MIDICall::source && std::this_thread::get_id() == holder.load() && !blocked) {
            blocked = true;
            inside.set_value();
            released.wait();
        }
        return noErr;
    });
    std::thread rebuilder([&] {
        // Stored before the rebuild begins, or the hook would not recognise this thread at its
        // first look-up.
        holder = std::this_thread::get_id();
        io.onSetupChanged();
    });
    inside.get_future().wait();

    // A new source: its notification finds the lock held and must not wait for it.
    const MIDIEndpointRef late = system->createSource("Late");
    // Kept in a variable instead of asserted here: leaving the test now would destroy a thread
    // that is still joinable, which ends the program.
    const bool deliveredWhileHeld = system->waitUntilDelivered(patience);
    release.set_value();
    rebuilder.join();
    system->setCallHook(nullptr);

    EXPECT_TRUE(deliveredWhileHeld) << "the MIDI thread waited for the lock";
    // The holder counted before the new source came; the rebuild left to it adds it.
    EXPECT_EQ(io.sources(), (Sources{made[0], made[1], made[2], late}));
}

TEST_F(MidiIOTest, DestructionWaitsForADeliveryInProgress) {
    const Sources made = sources(1);
    // Shared by the callback, the destroying thread and the test. The callback holds it by
    // reference, so it is declared before the MidiIO.
    struct Gate {
        std::promise<void> entered, release;
        // Has to follow release, from which it is initialised: members are initialised in the
        // order of their declaration.
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> destroyed{false};
        std::atomic<bool> destroyedDuringDelivery{false};
        std::atomic<int> calls{0};
    } gate;
    auto io = std::make_unique<MidiIO>([&gate](const MIDIPacketList*) {
        // The first delivery alone waits at the gate. Later ones are just counted, and setting
        // entered twice would throw.
        if (gate.calls.fetch_add(1) > 0) return;
        gate.entered.set_value();
        gate.released.wait();
        if (gate.destroyed) gate.destroyedDuringDelivery = true;
    });
    send(made[0], {{0x90, 60, 100}});
    gate.entered.get_future().wait();

    std::promise<void> destroying;
    // Reports that the destructor has reached the disposal of the virtual destination while the
    // callback still waits at the gate.
    system->setCallHook([&, once = false](MIDICall call) mutable {
        if (call == MIDICall::endpointDispose && !once) {
            once = true;
            destroying.set_value();
        }
        return noErr;
    });
    std::thread destroyer([&] {
        io.reset();
        // Set once the destructor has returned. If it returned during the delivery, the callback
        // finds this true after its wait and records it.
        gate.destroyed = true;
    });
    destroying.get_future().wait();
    // Room for a destructor that does not wait to finish while the callback still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.release.set_value();
    destroyer.join();
    system->setCallHook(nullptr);
    delivered(); // the delivery has ended, however the destruction went

    EXPECT_FALSE(gate.destroyedDuringDelivery);
    // The source still exists, but its input must no longer reach the callback: the count stays at
    // 1.
    send(made[0], {{0x90, 60, 100}});
    delivered();
    EXPECT_EQ(gate.calls, 1);
}

// ================================ threads (for the thread sanitizer)

TEST_F(MidiIOTest, SetupChangesFromBothSidesEndInTheSystemsSources) {
    sources(2);
    MidiIO io(received.callback());
    std::atomic<bool> running{true};
    std::thread changer([&] {
        Sources mine;
        for (int round = 0; round < 300; ++round) {
            // Each third round removes the newest source and the others add one. The 300 rounds
            // make 200 and remove 100, which with the first two leaves 102.
            if (round % 3 == 2 && !mine.empty()) {
                system->removeSource(mine.back());
                mine.pop_back();
            } else {
                mine.push_back(system->createSource("Changing"));
            }
        }
        running = false;
    });
    // Cycles through rebuilding, deactivating, activating and reading for as long as the other
    // thread changes the setup, so that each call meets notifications on the MIDI thread.
    for (int round = 0; running; ++round) {
        switch (round % 4) {
        case 0: io.onSetupChanged(); break;
        case 1: io.deactivate(); break;
        case 2: io.activate(); break;
        case 3: io.sources(); break;
        }
    }
    changer.join();
    // The loop can end just after a deactivation. On an object that is still active this does
    // nothing.
    io.activate();
    delivered();
    EXPECT_EQ(io.sources(), systemSources());
}

TEST_F(MidiIOTest, TeardownDuringAFloodOfInputNeverDeliversToADestroyedObject) {
    const Sources made = sources(1);
    // Static, so the callback needs no reference to a local of this test to count with. The value
    // survives a repeated run, hence the reset below.
    static std::atomic<int> lateDeliveries{0};
    lateDeliveries = 0;
    std::atomic<bool> flooding{true};
    std::thread sender([&] {
        const auto list = packetList({{0x90, 60, 100}});
        for (int round = 0; flooding; ++round) {
            system->sendFromSource(made[0], list.list(), list.byteSize());
            // Setup changes too, so that notifications race the teardown as well.
            if (round % 16 == 0) system->removeSource(system->createSource("Passing"));
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 100; ++round) {
        // The callback holds its own share of the flag, so it can still read it after the MidiIO
        // is gone. The flag turns false once the destructor has returned, and a later delivery
        // then counts as late.
        auto alive = std::make_shared<bool>(true);
        {
            MidiIO io([alive](const MIDIPacketList*) {
                if (!*alive) ++lateDeliveries;
            });
            // Every other round gives the sender a chance to run first, which varies the moment at
            // which the teardown meets the input.
            if (round % 2 == 0) std::this_thread::yield();
        }
        *alive = false;
    }
    // The sender has to be finished before delivered(), or new input could follow the wait and
    // miss the check.
    flooding = false;
    sender.join();
    delivered();
    EXPECT_EQ(lateDeliveries, 0);
}
