// Hostile plug-ins (tests/hostile/module) packaged as extensions and made as hosts make audio units
// by default: out of process. Whatever the plug-in does in its process (crashes while it is made,
// renders or takes back its state; never returns from a render call, from switching on, from saving
// its state, from taking a value or from shutting down), the host sees an error of the call that met
// it, silence and then invalidation (one notification, on the main thread), never waits much past a
// deadline, keeps no process once the unit is released, and a well-behaved unit beside it goes on
// rendering.
#include "installfolder.h"

#include "platform/audiounitextensions.h"
#include "platform/mainthread.h"
#include "platform/nsnotificationcenter.h"
#include "platform/nsrunloop.h"
#include "platform/remoteaudiounit.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// The deadlines of the hostile units: short, so that the tests are quick, and still many times what
// a request takes under a sanitizer on a busy machine.
RemoteAudioUnitSettings shortDeadlines() {
    RemoteAudioUnitSettings settings;
    settings.startSeconds = 5;
    settings.requestSeconds = 2;
    settings.hangSeconds = 0.5;
    settings.minimumRenderTimeoutSeconds = 0.25;
    return settings;
}

// The well-behaved neighbour's: long, so that a loaded machine never makes it miss one.
RemoteAudioUnitSettings generousDeadlines() {
    RemoteAudioUnitSettings settings;
    settings.minimumRenderTimeoutSeconds = 5;
    settings.hangSeconds = 10;
    return settings;
}

// "Did not block": a generous bound over a deadline. Nothing else here is about speed.
constexpr double blockingBound = 5;
// How long a test waits for something that must happen.
constexpr auto patience = std::chrono::seconds(30);

constexpr AUAudioFrameCount frames = 256;
constexpr double sampleRate = 48000;
constexpr float inputLevel = 0.5f;
// The hostile base's Gain parameter (its default is 0.5; the output is input × gain).
constexpr AUParameterAddress gainAddress = 1;
constexpr AUValue defaultGain = 0.5f;

struct Hostile {
    const char* name;
    const char* subtype;
};
constexpr Hostile crashStartUp{"crash_startup", "Hcst"};
constexpr Hostile crashProcessBlock{"crash_process_block", "Hcpb"};
constexpr Hostile crashLoadState{"crash_load_state", "Hcls"};
constexpr Hostile hangProcessBlock{"hang_process_block", "Hhpb"};
constexpr Hostile hangActivate{"hang_activate", "Hhac"};
constexpr Hostile hangSaveState{"hang_save_state", "Hhss"};
constexpr Hostile hangSetParameter{"hang_set_parameter", "Hhsp"};
constexpr Hostile hangShutDown{"hang_shut_down", "Hhsd"};
constexpr Hostile wellBehaved{"well_behaved", "Hwel"};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs the main run loop until done answers true; false when patience ran out first.
bool runUntil(const std::function<bool()>& done) {
    return NSRunLoop::mainRunLoop().runUntil(done, NSRunLoop::Clock::now() + patience);
}

void runFor(double seconds) {
    NSRunLoop::mainRunLoop().runUntilDate(NSRunLoop::Clock::now() +
                                          std::chrono::duration_cast<NSRunLoop::Clock::duration>(
                                              std::chrono::duration<double>(seconds)));
}

// The processes this one started that are still there, zombies included.
std::vector<int> childProcesses() {
    std::vector<int> children;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto nameEnd = line.rfind(')'); // "pid (name) state ppid ..."; the name may hold anything
        if (nameEnd == std::string::npos) continue;
        std::istringstream rest(line.substr(nameEnd + 1));
        char state = 0;
        int parent = 0;
        if (rest >> state >> parent && parent == ::getpid()) children.push_back(std::stoi(name));
    }
    return children;
}

// Counts the invalidation notifications about one audio unit, and where they were heard.
class InvalidationListener {
public:
    explicit InvalidationListener(const AUAudioUnit* unit)
        : token(NSNotificationCenter::defaultCenter().addObserverForName(
              kAudioComponentInstanceInvalidationNotification, unit, [this](const void*) {
                  ++heard;
                  if (!isMainThread()) ++offMainThread;
              })) {}
    ~InvalidationListener() { NSNotificationCenter::defaultCenter().removeObserver(token); }
    InvalidationListener(const InvalidationListener&) = delete;
    InvalidationListener& operator=(const InvalidationListener&) = delete;

    // Waits for the first notification, then a while for any other; the number heard.
    int heardAfterWaiting() {
        runUntil([&] { return heard.load() > 0; });
        return heardWithin(0.5);
    }
    // Runs the main run loop for seconds; the number heard.
    int heardWithin(double seconds) {
        runFor(seconds);
        return heard.load();
    }
    int heardOffMainThread() const { return offMainThread.load(); }

private:
    std::atomic<int> heard{0};
    std::atomic<int> offMainThread{0};
    const NSNotificationCenter::Token token;
};

// One render call through an audio unit: a constant input on every channel, the host's buffers
// for the output, which are filled with garbage first so that silence must be written.
struct RenderedBlock {
    OSStatus status = noErr;
    std::vector<float> output; // channel 0
    double seconds = 0;
};

RenderedBlock renderBlock(AUAudioUnit& unit) {
    const auto pull = makeBlock<AURenderPullInputBlock>(
        [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount count, NSInteger, AudioBufferList* list) {
            for (std::uint32_t c = 0; c < list->mNumberBuffers; ++c)
                std::fill_n(static_cast<float*>(list->buffer(c).mData), count, inputLevel);
            return noErr;
        });
    std::vector<std::vector<float>> buffers(2, std::vector<float>(frames, 7.0f));
    auto list = allocateAudioBufferList(2);
    list->mNumberBuffers = 2;
    for (std::uint32_t c = 0; c < 2; ++c) list->buffer(c) = {1, frames * sizeof(float), buffers[c].data()};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time{};
    RenderedBlock block;
    const auto start = Clock::now();
    block.status = (*unit.renderBlock())(&flags, &time, frames, 0, list.get(), nullptr, pull);
    block.seconds = secondsSince(start);
    const auto* samples = static_cast<const float*>(list->buffer(0).mData);
    block.output.assign(samples, samples + frames);
    return block;
}

bool isSilent(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float sample) { return sample == 0.0f; });
}

// Stereo at 48 kHz on every bus, and render resources.
bool allocate(AUAudioUnit& unit, NSError* error) {
    const auto format = AVAudioFormat::initStandardFormatWithSampleRate(sampleRate, 2);
    for (const auto& buses : {unit.inputBusses(), unit.outputBusses()})
        for (const auto& bus : buses->allBusses())
            if (!bus->setFormat(format, error)) return false;
    return unit.allocateRenderResourcesAndReturnError(error);
}

// Renders until the output is input × gain (a value set takes a moment to reach the plug-in).
void expectRendersAtGain(AUAudioUnit& unit, AUValue gain) {
    const std::vector<float> expected(frames, inputLevel * gain);
    RenderedBlock block;
    const auto start = Clock::now();
    do {
        block = renderBlock(unit);
        ASSERT_EQ(block.status, noErr);
    } while (block.output != expected && Clock::now() - start < patience);
    EXPECT_EQ(block.output, expected);
}

class HostileExtension : public testing::Test {
protected:
    void TearDown() override {
        AudioUnitExtensions::shared().setOutOfProcessSettings(RemoteAudioUnitSettings{});
        neighbour.reset();
        runFor(0.05);
        EXPECT_EQ(childProcesses(), std::vector<int>()) << "no extension process is left behind";
    }

    // Installs hostile and the well-behaved extension, makes the well-behaved one (the neighbour)
    // with its render resources, then makes hostile with settings.
    std::shared_ptr<RemoteAudioUnit> makeBeside(const Hostile& hostile, NSError* error = nullptr,
                                                const RemoteAudioUnitSettings& settings = shortDeadlines()) {
        const bool itself = std::string(hostile.name) == wellBehaved.name; // beside a second of its kind
        for (const Hostile& installed : itself ? std::vector<Hostile>{hostile} : std::vector<Hostile>{hostile, wellBehaved})
            folder.copy(std::string(HOSTILE_EXTENSIONS) + "/" + installed.name + ".appex");
        const auto found = AudioUnitExtensions::shared().registerExtensions({{folder.path(), AUExtensionFolderKind::user}});
        EXPECT_EQ(found.registered.size(), itself ? 1u : 2u);
        EXPECT_TRUE(found.problems.empty());

        AudioUnitExtensions::shared().setOutOfProcessSettings(generousDeadlines());
        NSError failure;
        neighbour = make(wellBehaved, &failure);
        EXPECT_NE(neighbour, nullptr) << failure.description();
        if (!neighbour) return nullptr;
        EXPECT_TRUE(allocate(*neighbour, &failure)) << failure.description();

        AudioUnitExtensions::shared().setOutOfProcessSettings(settings);
        const auto start = Clock::now();
        auto unit = make(hostile, error);
        instantiationSeconds = secondsSince(start);
        return unit;
    }

    // Instantiates as hosts do (default options, so out of process).
    static std::shared_ptr<RemoteAudioUnit> make(const Hostile& hostile, NSError* error) {
        const AudioComponentDescription description{UTGetOSTypeFromString("aufx"), UTGetOSTypeFromString(hostile.subtype),
                                                    UTGetOSTypeFromString("Hstl"), 0, 0};
        std::shared_ptr<AUAudioUnit> made;
        AUAudioUnit::instantiateWithComponentDescription(description, 0, [&](std::shared_ptr<AUAudioUnit> unit,
                                                                              const NSError* failure) {
            made = std::move(unit);
            if (failure && error) *error = *failure;
        });
        const auto remote = std::dynamic_pointer_cast<RemoteAudioUnit>(made);
        EXPECT_EQ(remote != nullptr, made != nullptr) << "made out of process";
        return remote;
    }

    // The neighbour renders as before: input × its gain, every block.
    void expectNeighbourRenders() {
        ASSERT_NE(neighbour, nullptr);
        EXPECT_FALSE(neighbour->isInvalidated());
        for (int i = 0; i < 8; ++i) {
            const RenderedBlock block = renderBlock(*neighbour);
            ASSERT_EQ(block.status, noErr);
            ASSERT_EQ(block.output, std::vector<float>(frames, inputLevel * defaultGain));
        }
    }

    // Releases unit and answers how long that took; its process must be gone.
    static double release(std::shared_ptr<RemoteAudioUnit>& unit, int pid) {
        const auto start = Clock::now();
        unit.reset();
        const double seconds = secondsSince(start);
        NSRunLoop::mainRunLoop().processPending();
        EXPECT_EQ(::kill(pid, 0), -1) << "the extension's process " << pid << " is gone";
        return seconds;
    }

    extensiontest::InstallFolder folder;
    std::shared_ptr<RemoteAudioUnit> neighbour;
    double instantiationSeconds = 0;
    const RemoteAudioUnitSettings deadlines = shortDeadlines();
};

} // namespace

TEST_F(HostileExtension, APlugInThatCrashesWhileItIsMadeIsAnErrorOfInstantiation) {
    NSError error;
    auto unit = makeBeside(crashStartUp, &error);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(error.domain(), NSOSStatusErrorDomain);
    EXPECT_EQ(error.code(), kAudioUnitErr_FailedInitialization) << error.description();
    EXPECT_NE(error.localizedDescription().find("crash_startup.appex"), std::string::npos) << error.description();
    EXPECT_LT(instantiationSeconds, blockingBound * deadlines.requestSeconds);
    EXPECT_EQ(childProcesses().size(), 1u) << "only the neighbour's process";
    expectNeighbourRenders();
}

// A plug-in that stops rendering: the calls it does not answer are silence and a render timeout,
// then, once its process is gone or taken for hung, silence and invalidation. The host's render
// thread renders the neighbour after it, block for block, as a host's graph would.
struct RenderMisbehaviour {
    Hostile hostile;
    bool timesOutFirst; // a hang is seen as one only after the hang time
};

void PrintTo(const RenderMisbehaviour& misbehaviour, std::ostream* out) { *out << misbehaviour.hostile.name; }

class HostileRender : public HostileExtension, public testing::WithParamInterface<RenderMisbehaviour> {};

TEST_P(HostileRender, SilencesTheUnitInvalidatesItOnceAndSparesItsNeighbour) {
    auto unit = makeBeside(GetParam().hostile);
    ASSERT_NE(unit, nullptr);
    const int pid = unit->processIdentifier();
    ASSERT_GT(pid, 0);
    InvalidationListener listener(unit.get());
    NSError error;
    ASSERT_TRUE(allocate(*unit, &error)) << error.description();

    std::vector<RenderedBlock> blocks, neighbours;
    std::atomic<bool> done{false};
    std::thread renderThread([&] {
        const auto start = Clock::now();
        while ((blocks.empty() || blocks.back().status != kAudioComponentErr_InstanceInvalidated) &&
               Clock::now() - start < patience) {
            blocks.push_back(renderBlock(*unit));
            neighbours.push_back(renderBlock(*neighbour));
        }
        for (int i = 0; i < 3; ++i) blocks.push_back(renderBlock(*unit));
        done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    renderThread.join();

    const double renderDeadline = std::max(deadlines.minimumRenderTimeoutSeconds,
                                           deadlines.renderTimeoutBlocks * frames / sampleRate);
    ASSERT_FALSE(blocks.empty());
    if (GetParam().timesOutFirst) {
        EXPECT_EQ(blocks.front().status, kAudioUnitErr_RenderTimeout);
    }
    bool invalidated = false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        invalidated = invalidated || blocks[i].status == kAudioComponentErr_InstanceInvalidated;
        EXPECT_EQ(blocks[i].status, invalidated ? kAudioComponentErr_InstanceInvalidated : kAudioUnitErr_RenderTimeout);
        EXPECT_TRUE(isSilent(blocks[i].output));
        EXPECT_LT(blocks[i].seconds, blockingBound * renderDeadline);
    }
    EXPECT_TRUE(invalidated);
    for (std::size_t i = 0; i < neighbours.size(); ++i) {
        SCOPED_TRACE("neighbour's block " + std::to_string(i));
        EXPECT_EQ(neighbours[i].status, noErr);
        EXPECT_EQ(neighbours[i].output, std::vector<float>(frames, inputLevel * defaultGain));
    }

    EXPECT_EQ(listener.heardAfterWaiting(), 1);
    EXPECT_EQ(listener.heardOffMainThread(), 0);
    EXPECT_TRUE(unit->isInvalidated());
    EXPECT_EQ(unit->processIdentifier(), -1);
    EXPECT_FALSE(unit->allocateRenderResourcesAndReturnError(&error));
    EXPECT_EQ(error.code(), kAudioComponentErr_InstanceInvalidated);
    EXPECT_LT(release(unit, pid), blockingBound * deadlines.requestSeconds);
    expectNeighbourRenders();
}

INSTANTIATE_TEST_SUITE_P(CrashOrHang, HostileRender,
                         testing::Values(RenderMisbehaviour{crashProcessBlock, false}, RenderMisbehaviour{hangProcessBlock, true}),
                         [](const testing::TestParamInfo<RenderMisbehaviour>& info) {
                             return std::string(info.param.hostile.name);
                         });

TEST_F(HostileExtension, APlugInThatNeverSwitchesOnFailsTheAllocationWithinTheRequestDeadline) {
    auto unit = makeBeside(hangActivate);
    ASSERT_NE(unit, nullptr);
    const int pid = unit->processIdentifier();
    InvalidationListener listener(unit.get());

    NSError error;
    const auto start = Clock::now();
    EXPECT_FALSE(allocate(*unit, &error));
    EXPECT_LT(secondsSince(start), blockingBound * deadlines.requestSeconds);
    EXPECT_EQ(error.code(), kAudioComponentErr_InstanceInvalidated) << error.description();
    EXPECT_TRUE(unit->isInvalidated()) << "at once, as the call that failed says";

    EXPECT_EQ(listener.heardAfterWaiting(), 1);
    EXPECT_EQ(listener.heardOffMainThread(), 0);
    expectNeighbourRenders();
    EXPECT_LT(release(unit, pid), blockingBound * deadlines.requestSeconds);
}

TEST_F(HostileExtension, APlugInThatNeverSavesItsStateAnswersTheLastStateKeptWithinTheRequestDeadline) {
    auto unit = makeBeside(hangSaveState);
    ASSERT_NE(unit, nullptr);
    const int pid = unit->processIdentifier();
    InvalidationListener listener(unit.get());

    // Saved while the plug-in is inactive: the state is kept.
    unit->parameterTree()->parameterWithAddress(gainAddress)->setValue(0.25f);
    const auto kept = unit->fullState();
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(unit->lastFullState(), kept);

    NSError error;
    ASSERT_TRUE(allocate(*unit, &error)) << error.description();
    const auto start = Clock::now();
    const auto state = unit->fullState();
    EXPECT_LT(secondsSince(start), blockingBound * deadlines.requestSeconds);
    EXPECT_EQ(state, kept);
    EXPECT_TRUE(unit->isInvalidated()) << "at once: the process that did not answer is gone";
    EXPECT_EQ(listener.heardAfterWaiting(), 1);
    EXPECT_EQ(listener.heardOffMainThread(), 0);
    EXPECT_EQ(unit->fullState(), kept) << "and again, now without asking";
    expectNeighbourRenders();
    release(unit, pid);

    // A unit that kept no state yet answers none.
    AudioUnitExtensions::shared().setOutOfProcessSettings(shortDeadlines());
    auto fresh = make(hangSaveState, &error);
    ASSERT_NE(fresh, nullptr) << error.description();
    const int freshPid = fresh->processIdentifier();
    ASSERT_TRUE(allocate(*fresh, &error)) << error.description();
    const auto again = Clock::now();
    EXPECT_EQ(fresh->fullState(), nullptr);
    EXPECT_LT(secondsSince(again), blockingBound * deadlines.requestSeconds);
    release(fresh, freshPid);
}

TEST_F(HostileExtension, APlugInThatNeverTakesAValueCostsAHostSettingValuesOneRequestDeadline) {
    auto unit = makeBeside(hangSetParameter);
    ASSERT_NE(unit, nullptr);
    const int pid = unit->processIdentifier();
    InvalidationListener listener(unit.get());

    // Values set on the main thread leave at once, unanswered; the extension reads none after the
    // first, so its end of the channel fills up.
    const auto gain = unit->parameterTree()->parameterWithAddress(gainAddress);
    constexpr int values = 20000;
    const double bound = blockingBound * deadlines.requestSeconds;
    const auto start = Clock::now();
    int set = 0;
    for (; set < values && secondsSince(start) < bound; ++set) gain->setValue(static_cast<AUValue>(set % 1000) / 1000);
    EXPECT_EQ(set, values) << "the host was held " << secondsSince(start) << " s";
    EXPECT_TRUE(unit->isInvalidated());
    EXPECT_EQ(listener.heardAfterWaiting(), 1);
    EXPECT_EQ(listener.heardOffMainThread(), 0);
    expectNeighbourRenders();
    EXPECT_LT(release(unit, pid), blockingBound * deadlines.requestSeconds);
}

TEST_F(HostileExtension, APlugInThatNeverShutsDownCostsTheHostOnlyAShortWaitWhenReleased) {
    auto unit = makeBeside(hangShutDown);
    ASSERT_NE(unit, nullptr);
    const int pid = unit->processIdentifier();
    InvalidationListener listener(unit.get());
    NSError error;
    ASSERT_TRUE(allocate(*unit, &error)) << error.description(); // switched on: there is more to shut down

    EXPECT_LT(release(unit, pid), blockingBound * deadlines.requestSeconds);
    EXPECT_EQ(listener.heardWithin(0.5), 0) << "a unit released is not invalidated";
    expectNeighbourRenders();
}

// A host that brings a unit back as soon as it hears that it was invalidated.
class ReinstantiatingHost {
public:
    explicit ReinstantiatingHost(RemoteAudioUnit& unit)
        : token(NSNotificationCenter::defaultCenter().addObserverForName(
              kAudioComponentInstanceInvalidationNotification, &unit, [this, &unit](const void*) {
                  ++attempts;
                  succeeded = unit.reinstantiate(&error);
              })) {}
    ~ReinstantiatingHost() { NSNotificationCenter::defaultCenter().removeObserver(token); }
    ReinstantiatingHost(const ReinstantiatingHost&) = delete;
    ReinstantiatingHost& operator=(const ReinstantiatingHost&) = delete;

    // Runs the main run loop until the host tried once, then a while for more tries.
    int attemptsAfterWaiting() {
        runUntil([&] { return attempts > 0; });
        runFor(1);
        return attempts;
    }

    int attempts = 0;
    bool succeeded = false;
    NSError error;

private:
    const NSNotificationCenter::Token token;
};

// Reinstantiation is not about deadlines: these units have the neighbour's.
TEST_F(HostileExtension, ReinstantiateAfterACrashBringsBackTheLastStateAndRendersAgain) {
    auto unit = makeBeside(wellBehaved, nullptr, generousDeadlines());
    ASSERT_NE(unit, nullptr);
    NSError error;
    ASSERT_TRUE(allocate(*unit, &error)) << error.description();
    unit->parameterTree()->parameterWithAddress(gainAddress)->setValue(0.25f);
    expectRendersAtGain(*unit, 0.25f);
    // The unit keeps the state once the change has settled.
    ASSERT_TRUE(runUntil([&] { return unit->lastFullState() != nullptr; }));

    ReinstantiatingHost host(*unit);
    const int crashed = unit->processIdentifier();
    ASSERT_EQ(::kill(crashed, SIGKILL), 0); // as sudden as a crash, without a crash report
    EXPECT_EQ(host.attemptsAfterWaiting(), 1) << "the new process is not invalidated";
    ASSERT_TRUE(host.succeeded) << host.error.description();
    EXPECT_FALSE(unit->isInvalidated());
    EXPECT_GT(unit->processIdentifier(), 0);
    EXPECT_NE(unit->processIdentifier(), crashed);
    EXPECT_EQ(::kill(crashed, 0), -1) << "the crashed process is reaped";
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(gainAddress)->value(), 0.25f);
    EXPECT_TRUE(unit->renderResourcesAllocated());
    expectRendersAtGain(*unit, 0.25f);
    expectNeighbourRenders();
    release(unit, unit->processIdentifier());
}

TEST_F(HostileExtension, ReinstantiateThatMeetsAPlugInDyingOfItsStateFailsOnceAndLeavesTheUnitInvalidated) {
    auto unit = makeBeside(crashLoadState, nullptr, generousDeadlines());
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->fullState(), nullptr); // kept: the state a new process is given
    InvalidationListener listener(unit.get());
    ReinstantiatingHost host(*unit);

    ASSERT_EQ(::kill(unit->processIdentifier(), SIGKILL), 0);
    EXPECT_EQ(host.attemptsAfterWaiting(), 1) << "not round and round";
    EXPECT_FALSE(host.succeeded);
    EXPECT_EQ(host.error.code(), kAudioComponentErr_InstanceInvalidated) << host.error.description();
    EXPECT_EQ(listener.heardWithin(0.5), 1);
    EXPECT_TRUE(unit->isInvalidated());
    EXPECT_EQ(unit->processIdentifier(), -1);
    EXPECT_EQ(childProcesses().size(), 1u) << "only the neighbour's process";
    expectNeighbourRenders();
}
