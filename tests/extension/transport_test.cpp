// The pieces a host and an extension's process talk through: control messages and their reader,
// the control channel over a socket pair, shared memory, and the render call's doorbell.
#include "controlchannel.h"
#include "controlmessage.h"
#include "renderdoorbell.h"
#include "sharedmemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

using namespace platform::ipc;

namespace {

ControlMessage sampleMessage() {
    ControlMessageWriter writer(7);
    writer.u8(200);
    writer.u32(0xdeadbeef);
    writer.i64(-5);
    writer.f32(0.25f);
    writer.f64(-1.5);
    writer.boolean(true);
    writer.text("Gain ü");
    writer.bytes(std::vector<std::uint8_t>{1, 2, 3});
    return writer.take();
}

// The tests call the first end the host and the second the extension. The check is an EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
std::pair<ControlChannel, ControlChannel> channelPair() {
    std::string problem;
    auto pair = ControlChannel::makePair(problem);
    EXPECT_TRUE(pair) << problem;
    return std::move(*pair);
}

// Writes raw bytes to the socket, as a broken peer would.
void writeRaw(const ControlChannel& channel, const std::vector<std::uint8_t>& bytes) {
    // MSG_NOSIGNAL turns a closed peer into an error of the call instead of a SIGPIPE that would
    // end the test program.
    ASSERT_EQ(::send(channel.descriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Four 32-bit words at offsets 0, 4, 8 and 12 in the machine's own byte order. The last is the
// number of payload bytes announced, which a test may set without sending any.
std::vector<std::uint8_t> headerBytes(std::uint32_t magic, std::uint32_t version, std::uint32_t type, std::uint32_t size) {
    std::vector<std::uint8_t> bytes(16);
    std::memcpy(bytes.data(), &magic, 4);
    std::memcpy(bytes.data() + 4, &version, 4);
    std::memcpy(bytes.data() + 8, &type, 4);
    std::memcpy(bytes.data() + 12, &size, 4);
    return bytes;
}

} // namespace

TEST(ControlMessages, FieldsReadBackAsWrittenAndTheReaderEndsExactly) {
    const ControlMessage message = sampleMessage();
    ControlMessageReader reader(message);
    EXPECT_EQ(reader.u8(), 200);
    EXPECT_EQ(reader.u32(), 0xdeadbeefu);
    EXPECT_EQ(reader.i64(), -5);
    EXPECT_EQ(reader.f32(), 0.25f);
    EXPECT_EQ(reader.f64(), -1.5);
    EXPECT_TRUE(reader.boolean());
    EXPECT_EQ(reader.text(), "Gain ü");
    EXPECT_EQ(reader.bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    // Succeeds only when no read failed and no byte is left over, so it also proves that writer
    // and reader agree on the width of each field.
    EXPECT_TRUE(reader.finish()) << reader.problem();
}

// Lengths and counts come first in the payload as 32-bit numbers, lowest byte first. In the second
// case {9, 0, 0, 0} announces 9 bytes where 2 follow. In the third the 3 bytes are there, but the
// caller allows 2. In the fifth ff ff ff 0f is 268435455 with only 4 bytes left.
TEST(ControlMessages, AReaderRefusesWhatItsPayloadCannotHoldAndKeepsTheFirstReason) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
        std::function<void(ControlMessageReader&)> read;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"a field cut short", {1, 2, 3}, [](auto& r) { r.u32(); }, "the message ends inside a 32-bit field"},
        {"a text longer than the rest", {9, 0, 0, 0, 'a', 'b'}, [](auto& r) { r.text(); }, "the message ends inside a text"},
        {"a text over its limit", {3, 0, 0, 0, 'a', 'b', 'c'}, [](auto& r) { r.text(2); },
         "a text of 3 bytes, more than 2"},
        {"a truth value that is neither", {2}, [](auto& r) { r.boolean(); }, "a truth value of 2"},
        {"a count the rest cannot hold", {0xff, 0xff, 0xff, 0x0f, 0, 0, 0, 0}, [](auto& r) { r.count(4); },
         "a count of 268435455 that the message cannot hold"},
        {"bytes left over", {1, 2}, [](auto& r) { r.u8(); }, "1 bytes after the message's last field"},
        {"the first failure is kept", {}, [](auto& r) { r.u64(); r.text(); }, "the message ends inside a 64-bit field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlMessageReader reader(c.payload.data(), c.payload.size());
        c.read(reader);
        // Must come before the look at problem(): in the case of left-over bytes the read itself
        // succeeds, and only finish() finds the fault.
        EXPECT_FALSE(reader.finish());
        EXPECT_EQ(reader.problem(), c.problem);
        EXPECT_EQ(reader.u32(), 0u) << "a failed reader answers zeros";
    }
}

TEST(ControlChannels, MessagesAndDescriptorsArriveWholeAndInOrder) {
    auto [host, extension] = channelPair();
    std::string problem;
    auto memory = SharedMemory::create(4096, "test", problem);
    ASSERT_TRUE(memory) << problem;
    // Written through this mapping before the descriptor is sent and looked for later through the
    // receiver's mapping.
    static_cast<char*>(memory->data())[10] = 42;

    ControlMessageWriter big(9);
    std::vector<std::uint8_t> blob(3 << 20); // more than a socket buffer: sent in pieces
    // The pattern repeats every 256 bytes and differs between neighbours, for example index 37
    // gives 259, stored as 3. A lost or swapped piece would therefore show up in the comparison.
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);
    big.bytes(blob);

    // Sending needs a thread of its own: the 3 MiB do not fit into the socket's buffer, so the
    // sender can finish only while this thread is receiving.
    std::thread sender([&] {
        EXPECT_EQ(host.send(sampleMessage(), deadlineIn(5), {memory->descriptor()}), ControlChannel::Outcome::done);
        EXPECT_EQ(host.send(big.message(), deadlineIn(5)), ControlChannel::Outcome::done);
    });
    auto first = extension.receive(deadlineIn(5));
    ASSERT_EQ(first.outcome, ControlChannel::Outcome::done) << first.problem;
    EXPECT_EQ(first.message.type, 7u);
    EXPECT_EQ(first.message.payload, sampleMessage().payload);
    ASSERT_EQ(first.descriptors.size(), 1u);
    // The received descriptor is handed over to the mapping, which needs the size the sender used,
    // 4096.
    auto mapped = SharedMemory::map(std::move(first.descriptors[0]), 4096, problem);
    ASSERT_TRUE(mapped) << problem;
    EXPECT_EQ(static_cast<char*>(mapped->data())[10], 42) << "both map the same memory";

    auto second = extension.receive(deadlineIn(5));
    sender.join();
    ASSERT_EQ(second.outcome, ControlChannel::Outcome::done) << second.problem;
    ControlMessageReader reader(second.message);
    EXPECT_EQ(reader.bytes(), blob);
    EXPECT_TRUE(reader.finish());
    // The descriptor came with the first message and must not turn up again with the second.
    EXPECT_TRUE(second.descriptors.empty());
}

TEST(ControlChannels, APeerThatClosesTimesOutOrSendsGarbageNeverBlocksPastTheDeadline) {
    struct Case {
        const char* name;
        std::function<void(ControlChannel&)> peer;
        ControlChannel::Outcome outcome;
        const char* problem;
    };
    // An end between messages is told apart from one inside a message: closed or timedOut for the
    // former, broken for the latter. "Too large" sends a header only, so the size must be refused
    // before any payload is awaited, and 67108865 is one byte over the limit. The two cases that
    // announce 8 bytes send none of them.
    const std::vector<Case> cases = {
        {"closed", [](ControlChannel& peer) { peer.close(); }, ControlChannel::Outcome::closed, "the peer closed the channel"},
        {"silent", [](ControlChannel&) {}, ControlChannel::Outcome::timedOut, "no message before the deadline"},
        {"not a message", [](ControlChannel& peer) { writeRaw(peer, headerBytes(1, 1, 1, 0)); },
         ControlChannel::Outcome::broken, "a message that does not start as one"},
        {"another version", [](ControlChannel& peer) { writeRaw(peer, headerBytes(controlMagic, 9, 1, 0)); },
         ControlChannel::Outcome::broken, "a message of version 9, not 1"},
        {"too large", [](ControlChannel& peer) { writeRaw(peer, headerBytes(controlMagic, controlVersion, 1, maximumControlPayload + 1)); },
         ControlChannel::Outcome::broken, "a message of 67108865 bytes, more than 67108864"},
        {"stops inside a message", [](ControlChannel& peer) { writeRaw(peer, headerBytes(controlMagic, controlVersion, 1, 8)); },
         ControlChannel::Outcome::broken, "the peer stopped inside a message"},
        {"closes inside a message",
         [](ControlChannel& peer) {
             writeRaw(peer, headerBytes(controlMagic, controlVersion, 1, 8));
             peer.close();
         },
         ControlChannel::Outcome::broken, "the peer closed the channel inside a message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [host, extension] = channelPair();
        // The peer acts before the host listens. That works on one thread because a header of 16
        // bytes fits into the socket's buffer.
        c.peer(extension);
        const auto started = std::chrono::steady_clock::now();
        const auto received = host.receive(deadlineIn(0.2));
        // The limit is far above the 0.2 seconds of the deadline so that a busy machine does not
        // fail the test; it only has to catch a receive that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        EXPECT_EQ(received.outcome, c.outcome);
        EXPECT_EQ(received.problem, c.problem);
        // After a broken message nobody can tell where the next one starts, so the channel closes
        // itself and each later call reports broken again.
        if (c.outcome == ControlChannel::Outcome::broken) {
            EXPECT_FALSE(host.isOpen());
            EXPECT_EQ(host.receive(deadlineIn(0.01)).outcome, ControlChannel::Outcome::broken) << "broken for good";
        }
    }
}

// Writing to a socket whose peer is gone raises SIGPIPE by default, which ends the process. A host
// must survive the loss of an extension, so send() has to report it as an outcome.
TEST(ControlChannels, SendingToAClosedPeerSaysSoInsteadOfKillingTheProcess) {
    auto [host, extension] = channelPair();
    extension.close();
    std::string problem;
    EXPECT_EQ(host.send(sampleMessage(), deadlineIn(1), {}, &problem), ControlChannel::Outcome::closed);
    EXPECT_EQ(problem, "the peer closed the channel");
}

TEST(ControlChannels, ASenderThatTheReaderDoesNotDrainStopsAtTheDeadline) {
    auto [host, extension] = channelPair();
    ControlMessageWriter big(1);
    // The 8 MiB are more than the socket's buffer takes, and nobody reads at the other end. The
    // message is cut off partway, which is why the outcome is broken and not timedOut.
    big.bytes(std::vector<std::uint8_t>(8 << 20));
    std::string problem;
    EXPECT_EQ(host.send(big.message(), deadlineIn(0.2), {}, &problem), ControlChannel::Outcome::broken);
    EXPECT_EQ(problem, "the peer took no more bytes before the deadline");
}

TEST(SharedMemories, MappingChecksSizeAndSeals) {
    std::string problem;
    auto memory = SharedMemory::create(8192, "test", problem);
    ASSERT_TRUE(memory) << problem;
    // A file that shrank under a mapping would make access to the lost pages end in SIGBUS, so the
    // size has to be fixed for good.
    EXPECT_EQ(::ftruncate(memory->descriptor(), 4096), -1) << "its size is sealed";

    // A duplicate is passed because map() takes ownership of the descriptor, while memory still
    // needs its own.
    EXPECT_FALSE(SharedMemory::map(UniqueFd(::dup(memory->descriptor())), 4096, problem));
    EXPECT_EQ(problem, "the shared memory given holds 8192 bytes, not 4096");

    // The size is right this time and only the seals are missing, so the refusal cannot come from
    // the size check.
    UniqueFd unsealed(::memfd_create("unsealed", MFD_CLOEXEC));
    ASSERT_EQ(::ftruncate(unsealed.get(), 4096), 0);
    EXPECT_FALSE(SharedMemory::map(std::move(unsealed), 4096, problem));
    EXPECT_EQ(problem, "the shared memory given can still change its size");

    // The reason is not compared, since it depends on what standard input happens to be when the
    // tests run.
    EXPECT_FALSE(SharedMemory::map(UniqueFd(::dup(STDIN_FILENO)), 4096, problem));
}

namespace {

// The next call, waiting through wake-ups without one until seconds have passed.
std::optional<std::uint32_t> nextCall(RenderDoorbellServer& server, double seconds) {
    // Fixed once before the loop, so wake-ups without a call cannot stretch the total wait. The
    // clock is looked at only after an attempt, so a call that comes in at the last moment is
    // still returned.
    const Deadline deadline = deadlineIn(seconds);
    for (;;) {
        if (const auto call = server.waitForCall(deadline)) return call;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    }
}

// Constructs the doorbell's words inside the shared mapping. The pointer leads into memory, so it
// is valid only as long as this object lives.
struct DoorbellMemory {
    DoorbellMemory() {
        std::string problem;
        memory.emplace(*SharedMemory::create(sizeof(RenderDoorbellWords), "doorbell", problem));
        words = new (memory->data()) RenderDoorbellWords();
    }
    std::optional<SharedMemory> memory;
    RenderDoorbellWords* words = nullptr;
};

} // namespace

TEST(RenderDoorbells, EveryCallIsAnsweredOnceAcrossProcesses) {
    DoorbellMemory shared;
    // An anonymous shared mapping starts as zeros and stays common to both processes after fork().
    // An ordinary variable would be copied, and the parent would never see the child's counting.
    auto* counter = reinterpret_cast<std::atomic<std::uint32_t>*>(
        ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    constexpr std::uint32_t calls = 2000;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RenderDoorbellServer server(*shared.words);
        for (std::uint32_t i = 0; i < calls; ++i) {
            const auto call = nextCall(server, 10);
            // Uses _exit so that the child does not run the exit handlers or flush the output
            // buffers it inherited from the test program. Status 2 tells the parent that a call
            // never came.
            if (!call) ::_exit(2);
            // Counting before answering is what the parent checks: once it has the answer, the
            // work must already be visible.
            counter->fetch_add(1);
            server.answer(*call);
        }
        ::_exit(0);
    }
    RenderDoorbellCaller caller(*shared.words);
    std::uint32_t answered = 0;
    for (std::uint32_t i = 0; i < calls; ++i) {
        if (caller.tryCall(deadlineIn(10)) == RenderDoorbellCaller::Answer::answered) ++answered;
        // Holds after every round, so after the third call both numbers are 3. A call served twice
        // would put the counter ahead, and an answer sent too early could leave it behind.
        EXPECT_EQ(counter->load(), answered) << "the answer comes after the work";
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(answered, calls);
    ::munmap(counter, 4096);
}

// Plays both sides in one process so that the order is fixed: a call times out, the server picks
// it up, a second attempt finds it busy, the late answer arrives, and only then is a new call
// rung.
TEST(RenderDoorbells, ALateAnswerIsNeverTakenForALaterCallAndCallsWaitUntilTheExtensionCatchesUp) {
    DoorbellMemory shared;
    RenderDoorbellCaller caller(*shared.words);
    RenderDoorbellServer server(*shared.words);

    EXPECT_EQ(caller.tryCall(deadlineIn(0.05)), RenderDoorbellCaller::Answer::timedOut) << "nobody answers";
    // The caller has given up, but its call is still there to be picked up; a timeout does not
    // take it back.
    const auto call = nextCall(server, 1);
    ASSERT_TRUE(call);
    EXPECT_EQ(caller.tryCall(deadlineIn(0.05)), RenderDoorbellCaller::Answer::busy)
        << "the extension still works on the first call: nothing is rung";
    EXPECT_FALSE(nextCall(server, 0.05)) << "and it sees no new call";

    server.answer(*call); // late
    std::thread extension([&] {
        const auto next = nextCall(server, 5);
        ASSERT_TRUE(next);
        // The numbers must differ, because the number is what keeps the late answer to the first
        // call from passing as the answer to this one.
        EXPECT_NE(*next, *call);
        server.answer(*next);
    });
    EXPECT_EQ(caller.tryCall(deadlineIn(5)), RenderDoorbellCaller::Answer::answered);
    extension.join();
    // Each call that was rung has been answered by now, the one that timed out included.
    EXPECT_TRUE(caller.isIdle());
}
