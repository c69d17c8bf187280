// The in-process MIDI system behind the MIDI calls: sources coming and going, connections,
// virtual destinations, delivery on the MIDI thread, disposal during delivery, and misuse.
#include "logcapture.h"
#include "midirecorder.h"
#include "platform/inprocessmidisystem.h"
#include "platform/midiservices.h"
#include "platform/midisystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace platform;
using miditest::MIDIRecorder;
using miditest::Packets;
using miditest::packetList;

namespace {

// Bounds the waits that take a limit, so a MIDI thread that never finishes fails a test after ten
// seconds instead of hanging the run.
constexpr auto patience = std::chrono::seconds(10);

// A failed lookup is recorded by EXPECT_EQ but does not stop the caller, which then goes on with
// whatever name holds.
std::string nameOf(MIDIObjectRef object) {
    std::string name;
    EXPECT_EQ(MIDIObjectGetStringProperty(object, kMIDIPropertyName, &name), noErr);
    return name;
}

// Walks the indexes from 0 up to the count, so the result keeps the system's own order and tests
// can compare order as well as content.
std::vector<std::string> sourceNames() {
    std::vector<std::string> names;
    for (ItemCount i = 0; i < MIDIGetNumberOfSources(); ++i) names.push_back(nameOf(MIDIGetSource(i)));
    return names;
}

// A fresh in-process system behind the MIDI calls for each test; a test that leaves a client
// behind fails at the end.
class InProcessMIDISystemTest : public ::testing::Test {
protected:
    // Has to come before any MIDI call of the test. Installing is refused while the current system
    // still has clients, so a client leaked under another system shows up here as well.
    void SetUp() override { ASSERT_TRUE(MIDISystem::install(system)); }
    // The count is checked before install(nullptr), because with a client left that call would be
    // refused and its result is not looked at here.
    void TearDown() override {
        EXPECT_EQ(system->clientCount(), 0u) << "a client was left behind";
        MIDISystem::install(nullptr);
    }

    // Sends one list, however many packets it has. The ASSERT leaves this helper and not the test,
    // so a failed send is reported and the test runs on. Tests that expect a refusal call
    // sendFromSource themselves.
    void send(MIDIEndpointRef source, const Packets& packets) {
        const auto list = packetList(packets);
        ASSERT_EQ(system->sendFromSource(source, list.list(), list.byteSize()), noErr);
    }
    // The barrier between sending and checking: recorders are filled on the MIDI thread, so their
    // contents are complete for a test after this has returned. Like send, it reports a timeout
    // without ending the test.
    void delivered() { ASSERT_TRUE(system->waitUntilDelivered(patience)); }

    // Kept beside the installed reference because the tests also need what the MIDI calls do not
    // offer: creating sources, sending as a source, the call hook and the client count.
    std::shared_ptr<InProcessMIDISystem> system = std::make_shared<InProcessMIDISystem>();
};

} // namespace

TEST_F(InProcessMIDISystemTest, SourcesComingAndGoingNotifyEveryClientAndListInCreationOrder) {
    MIDIRecorder first, second;
    // Two clients, so that a notification reaching just one of them would be noticed.
    MIDIClientRef a = 0, b = 0;
    ASSERT_EQ(MIDIClientCreate("first", MIDIRecorder::notify, &first, &a), noErr);
    ASSERT_EQ(MIDIClientCreate("second", MIDIRecorder::notify, &second, &b), noErr);

    system->createSource("Keys");
    const MIDIEndpointRef pads = system->createSource("Pads");
    system->createSource("Drums");
    delivered();
    EXPECT_EQ(sourceNames(), (std::vector<std::string>{"Keys", "Pads", "Drums"}));
    // An index one past the last source (three exist, 0 to 2) answers 0 and not an error.
    EXPECT_EQ(MIDIGetSource(3), 0u);
    // Three creations give three messages: they are not merged, even when they follow each other
    // quickly.
    EXPECT_EQ(first.notifications(), (std::vector<MIDINotificationMessageID>(3, kMIDIMsgSetupChanged)));
    EXPECT_EQ(second.notifications().size(), 3u);
    // Notifications arrive on a thread other than the one that created the sources, so procedures
    // have to guard what they share with it.
    for (const auto thread : first.notificationThreads()) EXPECT_NE(thread, std::this_thread::get_id());

    EXPECT_EQ(system->removeSource(pads), noErr);
    // A reference is dead once its source is removed. The refused second removal sends no
    // notification either: the counts below go from 3 to 4, not to 5.
    EXPECT_EQ(system->removeSource(pads), kMIDIUnknownEndpoint);
    delivered();
    // Removing the middle source closes the gap and keeps the order of the others.
    EXPECT_EQ(sourceNames(), (std::vector<std::string>{"Keys", "Drums"}));
    EXPECT_EQ(first.notifications().size(), 4u);
    EXPECT_EQ(second.notifications().size(), 4u);

    // Disposed of before "Late" is created, so the two clients part here: the first stays at 4,
    // the second reaches 3 + 1 + 1 = 5.
    EXPECT_EQ(MIDIClientDispose(a), noErr);
    system->createSource("Late");
    delivered();
    EXPECT_EQ(first.notifications().size(), 4u); // a disposed client hears nothing more
    EXPECT_EQ(second.notifications().size(), 5u);
    EXPECT_EQ(MIDIClientDispose(b), noErr);
}

TEST_F(InProcessMIDISystemTest, ConnectedSourcesDeliverToTheirPortsOnTheMIDIThread) {
    MIDIRecorder one, two;
    // Just the addresses of these matter. They are handed back with each delivery and tell which
    // source it came from when one port listens to several.
    int tagKeys = 0, tagPads = 0;
    MIDIClientRef client = 0;
    MIDIPortRef portOne = 0, portTwo = 0;
    // A client may do without a notification procedure.
    ASSERT_EQ(MIDIClientCreate("client", nullptr, nullptr, &client), noErr);
    ASSERT_EQ(MIDIInputPortCreate(client, "one", MIDIRecorder::read, &one, &portOne), noErr);
    ASSERT_EQ(MIDIInputPortCreate(client, "two", MIDIRecorder::read, &two, &portTwo), noErr);
    const MIDIEndpointRef keys = system->createSource("Keys");
    const MIDIEndpointRef pads = system->createSource("Pads");
    ASSERT_EQ(MIDIPortConnectSource(portOne, keys, &tagKeys), noErr);
    ASSERT_EQ(MIDIPortConnectSource(portOne, pads, &tagPads), noErr);
    // The second port listens to "Keys" alone, so the message from "Pads" below must not reach it.
    ASSERT_EQ(MIDIPortConnectSource(portTwo, keys, nullptr), noErr);
    ASSERT_EQ(MIDIPortConnectSource(portTwo, keys, nullptr), noErr); // again: still one connection

    // Two packets in one list travel as one delivery. With the list from "Pads" that makes two
    // deliveries for the first port, although three packets were sent.
    send(keys, {{0x90, 60, 100}, {0x80, 60, 0}});
    send(pads, {{0xB0, 7, 90}});
    delivered();
    auto toOne = one.deliveries();
    // An ASSERT, because the lines below index into the vector.
    ASSERT_EQ(toOne.size(), 2u);
    EXPECT_EQ(toOne[0].packets, (Packets{{0x90, 60, 100}, {0x80, 60, 0}}));
    // The pointer given when connecting comes back unchanged, separately for each connection of
    // the port.
    EXPECT_EQ(toOne[0].connRefCon, &tagKeys);
    EXPECT_EQ(toOne[1].packets, (Packets{{0xB0, 7, 90}}));
    EXPECT_EQ(toOne[1].connRefCon, &tagPads);
    EXPECT_NE(toOne[0].thread, std::this_thread::get_id());
    // One delivery, although the same source was connected twice: a repeated connect answers noErr
    // without doubling the messages.
    ASSERT_EQ(two.deliveries().size(), 1u);

    // Disconnected, and removed: nothing more from either.
    EXPECT_EQ(MIDIPortDisconnectSource(portOne, keys), noErr);
    // Removing a source takes its connections along, which is why the disconnect that follows
    // finds no connection.
    EXPECT_EQ(system->removeSource(pads), noErr);
    EXPECT_EQ(MIDIPortDisconnectSource(portOne, pads), kMIDINoConnection);
    // "Keys" still exists and still feeds the second port: the first stays at 2 deliveries, the
    // second goes from 1 to 2.
    send(keys, {{0xF8}});
    const auto list = packetList({{0xF8}});
    // Called directly and not through send(), which would take the expected refusal for a failure.
    EXPECT_EQ(system->sendFromSource(pads, list.list(), list.byteSize()), kMIDIUnknownEndpoint);
    delivered();
    EXPECT_EQ(one.deliveries().size(), 2u);
    ASSERT_EQ(two.deliveries().size(), 2u);
    EXPECT_EQ(two.deliveries()[1].packets, (Packets{{0xF8}}));

    // The client is disposed of with both ports still open. Its ports end with it, so the later
    // dispose of a port finds an invalid reference.
    EXPECT_EQ(MIDIClientDispose(client), noErr);
    EXPECT_EQ(MIDIPortDispose(portOne), kMIDIInvalidPort); // went with its client
}

TEST_F(InProcessMIDISystemTest, AVirtualDestinationReceivesWhatOthersSendIt) {
    MIDIRecorder recorder;
    MIDIClientRef client = 0;
    MIDIEndpointRef destination = 0;
    ASSERT_EQ(MIDIClientCreate("client", nullptr, nullptr, &client), noErr);
    // A destination has its own read procedure and refCon and needs neither a port nor a
    // connection.
    ASSERT_EQ(MIDIDestinationCreate(client, "Host In", MIDIRecorder::read, &recorder, &destination), noErr);
    EXPECT_EQ(nameOf(destination), "Host In");
    EXPECT_EQ(MIDIGetNumberOfSources(), 0u); // a destination is no source

    const auto list = packetList({{0xC0, 5}});
    ASSERT_EQ(system->sendToDestination(destination, list.list(), list.byteSize()), noErr);
    delivered();
    ASSERT_EQ(recorder.deliveries().size(), 1u);
    EXPECT_EQ(recorder.deliveries()[0].packets, (Packets{{0xC0, 5}}));
    // There is no connection here, so there is no connection pointer to hand back. The recorder
    // itself arrived as the destination's refCon.
    EXPECT_EQ(recorder.deliveries()[0].connRefCon, nullptr);
    EXPECT_NE(recorder.deliveries()[0].thread, std::this_thread::get_id());

    // Ends the destination while its client lives on; from here its reference is unknown to
    // senders.
    EXPECT_EQ(MIDIEndpointDispose(destination), noErr);
    EXPECT_EQ(system->sendToDestination(destination, list.list(), list.byteSize()), kMIDIUnknownEndpoint);
    EXPECT_EQ(MIDIClientDispose(client), noErr);
}

TEST_F(InProcessMIDISystemTest, MisuseAnswersAStatusAndChangesNothing) {
    // Serves both the port and the destination, so a stray delivery to either would be seen at the
    // end.
    MIDIRecorder recorder;
    MIDIClientRef client = 0;
    MIDIPortRef port = 0;
    MIDIEndpointRef destination = 0;
    ASSERT_EQ(MIDIClientCreate("client", nullptr, nullptr, &client), noErr);
    ASSERT_EQ(MIDIInputPortCreate(client, "in", MIDIRecorder::read, &recorder, &port), noErr);
    ASSERT_EQ(MIDIDestinationCreate(client, "dest", MIDIRecorder::read, &recorder, &destination), noErr);
    const MIDIEndpointRef source = system->createSource("Keys");
    // Stands for a reference that belongs to no object in this test.
    const MIDIObjectRef unknown = 0x7fffffff;
    // Shared by the create calls that must fail. It has to be 0 still at the end, which shows that
    // a refused call writes nothing to its result.
    MIDIPortRef out = 0;
    std::string text;

    // The call is kept as a function so that it runs inside the loop, under its own trace, and not
    // while the table is built.
    struct Case {
        const char* trace;
        std::function<OSStatus()> call;
        OSStatus expected;
    };
    // The cases share one set of objects and run in order. Each must leave them as they were, or a
    // later case would get another status than the one listed.
    const Case cases[] = {
        {"client without a place for it", [&] { return MIDIClientCreate("x", nullptr, nullptr, nullptr); }, paramErr},
        {"port of an unknown client",
         [&] { return MIDIInputPortCreate(unknown, "in", MIDIRecorder::read, &recorder, &out); }, kMIDIInvalidClient},
        {"port without a read procedure", [&] { return MIDIInputPortCreate(client, "in", nullptr, nullptr, &out); },
         paramErr},
        {"destination of a port", [&] { return MIDIDestinationCreate(port, "d", MIDIRecorder::read, nullptr, &out); },
         kMIDIInvalidClient},
        {"a destination disposed of as a port", [&] { return MIDIPortDispose(destination); }, kMIDIInvalidPort},
        {"a source disposed of as a destination", [&] { return MIDIEndpointDispose(source); }, kMIDIWrongEndpointType},
        {"an unknown endpoint", [&] { return MIDIEndpointDispose(unknown); }, kMIDIUnknownEndpoint},
        {"a port disposed of as a client", [&] { return MIDIClientDispose(port); }, kMIDIInvalidClient},
        {"a destination connected as a source", [&] { return MIDIPortConnectSource(port, destination, nullptr); },
         kMIDIWrongEndpointType},
        {"a source connected to a destination", [&] { return MIDIPortConnectSource(destination, source, nullptr); },
         kMIDIInvalidPort},
        {"an unknown source connected", [&] { return MIDIPortConnectSource(port, unknown, nullptr); },
         kMIDIUnknownEndpoint},
        {"a source that is not connected", [&] { return MIDIPortDisconnectSource(port, source); }, kMIDINoConnection},
        {"an unknown property", [&] { return MIDIObjectGetStringProperty(port, "model", &text); },
         kMIDIUnknownProperty},
        {"the name of nothing", [&] { return MIDIObjectGetStringProperty(unknown, kMIDIPropertyName, &text); },
         kMIDIObjectNotFound},
        {"a name without a place for it", [&] { return MIDIObjectGetStringProperty(port, kMIDIPropertyName, nullptr); },
         paramErr},
        {"a list whose count runs past its bytes",
         [&] {
             auto list = packetList({{0x90, 1, 2}});
             // The list holds one packet, 4 + 10 + 3 = 17 bytes. With the count raised to 2 a
             // second header would have to start at byte 17, where the given bytes end.
             const_cast<MIDIPacketList*>(list.list())->numPackets = 2;
             return system->sendToDestination(destination, list.list(), list.byteSize());
         },
         paramErr},
        {"a list without its bytes", [&] { return system->sendFromSource(source, nullptr, 0); }, paramErr},
        {"a port sent to as a destination",
         [&] {
             const auto list = packetList({{0xF8}});
             // The port exists, so the answer is the wrong type and not an unknown endpoint.
             return system->sendToDestination(port, list.list(), list.byteSize());
         },
         kMIDIWrongEndpointType},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure, which would otherwise point at the same line for all
        // of them.
        SCOPED_TRACE(c.trace);
        EXPECT_EQ(c.call(), c.expected);
    }
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(text.empty());
    // Gives a delivery started by mistake the time to arrive before the recorder is checked.
    delivered();
    EXPECT_TRUE(recorder.deliveries().empty());
    // Still the one client: the create without a place for its result left none behind, and
    // disposing of a port as a client removed none.
    EXPECT_EQ(system->clientCount(), 1u);
    EXPECT_EQ(MIDIClientDispose(client), noErr);
}

TEST_F(InProcessMIDISystemTest, TheCallHookSeesEachOperationAndCanFailIt) {
    std::vector<MIDICall> calls;
    // The hook refers to the local vector, so it must be cleared before the test body ends. The
    // system belongs to the fixture and outlives that vector.
    system->setCallHook([&](MIDICall call) {
        calls.push_back(call);
        // A status other than noErr becomes the answer of the call, and the operation does not
        // take place: the port stays 0.
        return call == MIDICall::inputPortCreate ? kMIDIUnknownError : noErr;
    });
    MIDIClientRef client = 0;
    MIDIPortRef port = 0;
    ASSERT_EQ(MIDIClientCreate("client", nullptr, nullptr, &client), noErr);
    EXPECT_EQ(MIDIInputPortCreate(client, "in", MIDIRecorder::read, nullptr, &port), kMIDIUnknownError);
    EXPECT_EQ(port, 0u);
    EXPECT_EQ(MIDIClientDispose(client), noErr);
    system->setCallHook(nullptr);
    // The operation that was made to fail is in the list too, between the two that succeeded.
    EXPECT_EQ(calls, (std::vector<MIDICall>{MIDICall::clientCreate, MIDICall::inputPortCreate, MIDICall::clientDispose}));
}

TEST_F(InProcessMIDISystemTest, DisposingWaitsForADeliveryInProgressAndNothingArrivesAfterwards) {
    // Lets the test hold a delivery open. The read procedure sets entered and blocks until release
    // is set; meanwhile another thread disposes of the port and sets disposeReturned once that
    // call is back.
    struct Gate {
        std::promise<void> entered;
        std::promise<void> release;
        // Initialised from release and therefore declared after it, since members are initialised
        // in order of declaration.
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> disposeReturned{false};
        std::atomic<int> calls{0};
        std::atomic<bool> disposeReturnedDuringCall{false};
    } gate;
    // A plain function pointer, so the lambda can capture nothing and finds the gate through its
    // refCon.
    const MIDIReadProc slowRead = [](const MIDIPacketList*, void* refCon, void*) {
        auto* g = static_cast<Gate*>(refCon);
        // The first call alone uses the promise, because setting one twice throws. Any later call
        // is merely counted, and the count of 1 at the end would reveal it.
        if (g->calls.fetch_add(1) == 0) {
            g->entered.set_value();
            g->released.wait();
            // Looked at before the procedure returns: if the flag is already set, the dispose did
            // not wait for this delivery.
            if (g->disposeReturned.load()) g->disposeReturnedDuringCall = true;
        }
    };
    MIDIClientRef client = 0;
    MIDIPortRef port = 0;
    ASSERT_EQ(MIDIClientCreate("client", nullptr, nullptr, &client), noErr);
    ASSERT_EQ(MIDIInputPortCreate(client, "in", slowRead, &gate, &port), noErr);
    const MIDIEndpointRef source = system->createSource("Keys");
    ASSERT_EQ(MIDIPortConnectSource(port, source, nullptr), noErr);
    send(source, {{0x90, 60, 1}});
    // From here the delivery is known to be inside the read procedure, so the dispose below really
    // meets one in progress.
    gate.entered.get_future().wait();

    std::promise<void> disposing;
    // Tells when the dispose has begun. One port is disposed of while this hook is set, so the
    // promise is set once.
    system->setCallHook([&](MIDICall call) {
        if (call == MIDICall::portDispose) disposing.set_value();
        return noErr;
    });
    // Needs its own thread: the dispose returns after the delivery has ended, and the delivery
    // ends when this test sets release further down. On the test's thread the two would wait for
    // each other.
    std::thread disposer([&] {
        EXPECT_EQ(MIDIPortDispose(port), noErr);
        gate.disposeReturned = true;
    });
    disposing.get_future().wait();
    // Room for a dispose that does not wait to return while the delivery is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Starts the expected order: the procedure reads the flag and returns, then the dispose
    // returns and sets the flag.
    gate.release.set_value();
    disposer.join();
    system->setCallHook(nullptr);
    delivered(); // the delivery has ended, however the dispose went

    EXPECT_FALSE(gate.disposeReturnedDuringCall);
    // The source is still there, so sending succeeds, but no port is connected to it any more.
    send(source, {{0x90, 60, 2}});
    delivered();
    EXPECT_EQ(gate.calls, 1);
    EXPECT_EQ(MIDIClientDispose(client), noErr);
}

TEST_F(InProcessMIDISystemTest, AProcedureMayDisposeOfItsOwnObjects) {
    // The statuses start at a value other than noErr, so that noErr later proves the dispose was
    // called and succeeded. They are written on the MIDI thread and read after delivered().
    struct Own {
        MIDIClientRef client = 0;
        MIDIPortRef port = 0;
        std::atomic<int> reads{0};
        OSStatus portStatus = 1, clientStatus = 1;
    } own;
    // Disposes of the port from within its own delivery. A dispose that waited for that delivery
    // here, as it does for other threads, would never return.
    const MIDIReadProc read = [](const MIDIPacketList*, void* refCon, void*) {
        auto* o = static_cast<Own*>(refCon);
        ++o->reads;
        o->portStatus = MIDIPortDispose(o->port);
    };
    const MIDINotifyProc notify = [](const MIDINotification*, void* refCon) {
        auto* o = static_cast<Own*>(refCon);
        o->clientStatus = MIDIClientDispose(o->client);
    };
    // The reference is stored in own before any source is created, so the procedure finds it when
    // the notification comes.
    ASSERT_EQ(MIDIClientCreate("client", notify, &own, &own.client), noErr);
    ASSERT_EQ(MIDIInputPortCreate(own.client, "in", read, &own, &own.port), noErr);
    const MIDIEndpointRef source = system->createSource("Keys"); // the notification disposes of the client
    delivered();
    EXPECT_EQ(own.clientStatus, noErr);
    EXPECT_EQ(system->clientCount(), 0u);

    // A new client for the second half, without a notification procedure; the references of the
    // first one are overwritten.
    ASSERT_EQ(MIDIClientCreate("client", nullptr, nullptr, &own.client), noErr);
    ASSERT_EQ(MIDIInputPortCreate(own.client, "in", read, &own, &own.port), noErr);
    ASSERT_EQ(MIDIPortConnectSource(own.port, source, nullptr), noErr);
    send(source, {{0xF8}});
    // The first delivery disposes of the port, so the second list must not reach it, even if it
    // was already waiting by then. That is why reads ends at 1.
    send(source, {{0xF8}});
    delivered();
    EXPECT_EQ(own.portStatus, noErr);
    EXPECT_EQ(own.reads, 1);
    EXPECT_EQ(MIDIClientDispose(own.client), noErr);
}

TEST_F(InProcessMIDISystemTest, PortsComingAndGoingDuringAFloodNeverSeeADeliveryAfterDisposal) {
    // Neither field is atomic. The test relies on the dispose returning after the last delivery
    // has ended, so that its own write cannot overlap with a read.
    struct State {
        bool alive = true; // written by the test after disposal, read by deliveries
        int reads = 0;
    };
    // Static because the procedure cannot capture a local variable, and therefore set back to 0
    // for a repeated run in the same process.
    static std::atomic<int> lateDeliveries{0};
    lateDeliveries = 0;
    const MIDIReadProc read = [](const MIDIPacketList*, void* refCon, void*) {
        auto* state = static_cast<State*>(refCon);
        if (!state->alive) ++lateDeliveries;
        ++state->reads;
    };
    MIDIClientRef client = 0;
    ASSERT_EQ(MIDIClientCreate("client", nullptr, nullptr, &client), noErr);
    const MIDIEndpointRef source = system->createSource("Keys");
    std::atomic<bool> flooding{true};
    // Sends without pause and ignores the status, so ports appear and vanish with deliveries on
    // their way.
    std::thread sender([&] {
        const auto list = packetList({{0x90, 60, 100}});
        while (flooding) {
            system->sendFromSource(source, list.list(), list.byteSize());
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 200; ++round) {
        // Each round has its own state, freed when the round ends. A late delivery would find
        // alive false or touch freed memory, which a sanitizer reports.
        auto state = std::make_unique<State>();
        MIDIPortRef port = 0;
        ASSERT_EQ(MIDIInputPortCreate(client, "in", read, state.get(), &port), noErr);
        ASSERT_EQ(MIDIPortConnectSource(port, source, nullptr), noErr);
        // Even rounds give deliveries a chance to start; odd rounds dispose straight after
        // connecting. Both timings are tried 100 times.
        if (round % 2 == 0) std::this_thread::yield();
        ASSERT_EQ(MIDIPortDispose(port), noErr);
        // Must follow the dispose: set earlier, it would count a permitted delivery as late.
        state->alive = false;
    }
    flooding = false;
    // Joined before the wait, so that nothing new is sent while the remaining deliveries drain.
    sender.join();
    delivered();
    EXPECT_EQ(lateDeliveries, 0);
    EXPECT_EQ(MIDIClientDispose(client), noErr);
}

TEST(MIDISystem, AnotherSystemIsRefusedWhileTheCurrentOneHasClients) {
    // Uses no fixture, since installing is itself what is tested; the test has to install and
    // clear the system on its own.
    auto first = std::make_shared<InProcessMIDISystem>();
    ASSERT_TRUE(MIDISystem::install(first));
    MIDIClientRef client = 0;
    ASSERT_EQ(MIDIClientCreate("client", nullptr, nullptr, &client), noErr);

    EXPECT_FALSE(MIDISystem::install(std::make_shared<InProcessMIDISystem>()));
    // The refused system leaves the first one in place, so the client's reference stays valid and
    // can still be disposed of.
    EXPECT_EQ(MIDISystem::current(), first);
    EXPECT_EQ(MIDIClientDispose(client), noErr);
    EXPECT_TRUE(MIDISystem::install(nullptr));
}

TEST(MIDISystem, TheFirstCallFallsBackToTheInProcessSystemWithOneLogLine) {
    ASSERT_TRUE(MIDISystem::install(nullptr)); // back to the first call's choice
    // Has to exist before current() is called, because that call makes the choice and writes the
    // log line.
    platformtest::LogCapture log;
    const auto chosen = MIDISystem::current();
    EXPECT_EQ(MIDISystem::current(), chosen);
    MIDIGetNumberOfSources();
    // Which branch runs depends on the machine. Without a usable sequencer the fallback must leave
    // exactly one line, despite the further calls above, and name the call that failed.
    if (std::dynamic_pointer_cast<InProcessMIDISystem>(chosen)) {
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_NE(log.messages()[0].find("in-process MIDI system"), std::string::npos) << log.messages()[0];
        EXPECT_NE(log.messages()[0].find("snd_seq_open"), std::string::npos) << log.messages()[0];
    } else {
        EXPECT_TRUE(log.messages().empty()); // a machine whose sequencer opens
    }
    EXPECT_TRUE(MIDISystem::install(nullptr));
}

TEST(InProcessMIDISystem, ASystemDroppedByItsOwnProcedureEndsWithoutWaitingForItself) {
    // The holder owns the system, and the procedure reaches both through its refCon, so it can
    // drop the system from inside.
    struct Holder {
        std::shared_ptr<InProcessMIDISystem> system = std::make_shared<InProcessMIDISystem>();
        std::promise<void> othersLetGo, dropped;
    };
    auto holder = std::make_unique<Holder>();
    const MIDINotifyProc notify = [](const MIDINotification*, void* refCon) {
        auto* h = static_cast<Holder*>(refCon);
        // Waits until the test has given up its own reference; otherwise the reset below would not
        // be the last one and would destroy nothing.
        h->othersLetGo.get_future().wait();
        h->system.reset(); // the last reference: destroyed here, on its own MIDI thread
        // Reached once the destructor has returned. If it waited for the MIDI thread it is running
        // on, this line would never come.
        h->dropped.set_value();
    };
    // Taken before the procedure can run, so the test's thread does not need to touch the promise
    // again.
    auto dropped = holder->dropped.get_future();
    {
        const auto system = holder->system;
        MIDIClientRef client = 0;
        // Called on the system directly, because this one is never installed behind the MIDI
        // calls.
        ASSERT_EQ(system->clientCreate("client", notify, holder.get(), &client), noErr);
        // Triggers the notification, which then waits on the MIDI thread until this block has
        // released its copy of the pointer.
        system->createSource("Keys");
    }
    holder->othersLetGo.set_value();
    // A bounded wait, so a destructor that waits for itself shows as a failure.
    EXPECT_EQ(dropped.wait_for(patience), std::future_status::ready);
}
