// Full state: saved from a unit that was set and played, and restored into a fresh unit, it gives
// the same output sample for sample, and sends the same MIDI. And state that is junk (a megabyte of random bytes as either
// half's blob, a dictionary of junk) is refused without harm: the unit renders on and keeps every
// parameter value.
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"
#include "stimulus.h"
#include "unitparameters.h"

#include "offlinehost/midioutputrecorder.h"
#include "platform/nsarray.h"
#include "platform/nsdata.h"
#include "platform/nsdictionary.h"
#include "platform/nsrunloop.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace Orvanne::Mox::Validation {
namespace {

constexpr const char* processorStateKey = "Processor State";
constexpr const char* controllerStateKey = "Controller State";
constexpr std::size_t junkBytes = 1 << 20;
constexpr float sameSample = 1e-6f;

// Lets what the unit does after a change run its course: a render call takes pending changes to
// the processor, the main thread's work and a few ticks of the unit's timer take the processor's
// answers back to the tree.
void settle(OfflineHost& host) {
    renderChecked(host, 32);
    platform::NSRunLoop::mainRunLoop().runUntilDate(std::chrono::steady_clock::now() + std::chrono::milliseconds(40));
    renderChecked(host, 32);
    host.idle();
}

// Sets the unit's parameters (and a factory preset first, when it has some) to values of the seed,
// one at a time as a person would, each reaching the plug-in before the next. Then the unit loads
// the state it saves: a parameter that steers others (a program change) may leave the tree showing
// values the plug-in has replaced, and a host saves and restores what the plug-in has.
void setRandomState(CheckContext& context, OfflineHost& host) {
    if (const auto presets = host.audioUnit()->factoryPresets(); presets && !presets->empty()) {
        host.audioUnit()->setCurrentPreset((*presets)[context.between(0, static_cast<uint32>(presets->size() - 1))]);
        host.idle();
    }
    for (const auto& parameter : writableOf(parametersOf(*host.audioUnit()))) {
        parameter->setValue(randomValue(*parameter, context.random()));
        renderChecked(host, 32);
        host.idle();
    }
    const auto state = host.audioUnit()->fullState();
    require(state != nullptr, "fullState gave no dictionary");
    host.audioUnit()->setFullState(state);
    settle(host);
}

std::string bytesText(std::uint64_t bytes) { return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"); }

std::uint64_t blobLength(const platform::NSDictionary& state, const char* key) {
    const auto data = state.objectForKey(key).data();
    return data ? data->length() : 0;
}

std::string stateRestore(CheckContext& context) {
    // What both units send through MIDIOutputEventBlock must agree as well as their audio.
    MIDIOutputRecorder originalMIDI;
    MIDIOutputRecorder restoredMIDI;
    auto original = context.makeHost();
    original->audioUnit()->setMIDIOutputEventBlock(originalMIDI.block());
    context.prepare(*original);
    setRandomState(context, *original);
    const auto state = original->audioUnit()->fullState();
    require(state != nullptr, "fullState gave no dictionary");

    auto restored = context.makeHost();
    restored->audioUnit()->setMIDIOutputEventBlock(restoredMIDI.block());
    restored->audioUnit()->setFullState(state);
    restored->idle();
    context.prepare(*restored);
    restored->idle();
    // Both are compared from a steady start: what a plug-in glides to after a change (its
    // smoothers) is reached in a quarter second of silence, then render resources are allocated
    // again so that both start at frame 0.
    for (OfflineHost* host : {original.get(), restored.get()}) {
        renderFramesChecked(*host, framesIn(0.25, standardRate));
        context.prepare(*host);
        host->idle();
    }

    const uint64 frames = framesIn(0.5, standardRate);
    Stimulus stimulus = Stimulus::programme(context.profile(), standardRate, frames, context.random());
    Channels originalOutput;
    Channels restoredOutput;
    originalMIDI.clear();
    restoredMIDI.clear();
    stimulus.feed(*original);
    renderFramesChecked(*original, frames, stimulus.notes(), &originalOutput);
    original->setInput({});
    stimulus.feed(*restored);
    renderFramesChecked(*restored, frames, stimulus.notes(), &restoredOutput);
    restored->setInput({});

    const Difference difference = compareRenders(originalOutput, restoredOutput);
    require(!difference.shapesDiffer, "the restored unit renders other channels than the original");
    require(difference.largest <= sameSample,
            "a fresh unit given the original's full state renders otherwise: they differ by " +
                levelText(difference.largest) + " on channel " + std::to_string(difference.channel) + " at frame " +
                std::to_string(difference.frame));
    const auto originalMessages = originalMIDI.messages();
    const auto restoredMessages = restoredMIDI.messages();
    const auto differs = std::mismatch(originalMessages.begin(), originalMessages.end(), restoredMessages.begin(),
                                       restoredMessages.end());
    const auto shown = [](auto at, auto end) { return at == end ? "missing" : MIDIOutputRecorder::bytesText(at->bytes); };
    require(differs.first == originalMessages.end() && differs.second == restoredMessages.end(),
            "a fresh unit given the original's full state sends other MIDI: message " +
                std::to_string(differs.first - originalMessages.begin() + 1) + " is " +
                shown(differs.first, originalMessages.end()) + " in the original, " +
                shown(differs.second, restoredMessages.end()) + " in the restored unit");
    const std::string midi = originalMessages.empty() ? std::string()
                                                      : " and its " + std::to_string(originalMessages.size()) +
                                                            " MIDI messages";
    return "restored into a fresh unit, renders the original's output" + midi + " over " + std::to_string(frames) +
           " frames; processor state " + bytesText(blobLength(*state, processorStateKey)) + ", controller state " +
           bytesText(blobLength(*state, controllerStateKey));
}

std::shared_ptr<platform::NSData> randomBytes(std::mt19937_64& random, std::size_t length) {
    auto data = platform::NSMutableData::dataWithBytes(nullptr, 0);
    data->setLength(length);
    std::uint8_t* bytes = data->mutableBytes();
    for (std::size_t i = 0; i < length; i += 8) {
        const std::uint64_t word = random();
        for (std::size_t b = 0; b < 8 && i + b < length; ++b) bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    return data;
}

// A dictionary of a megabyte of junk: the blobs' keys holding a text and a number, random keys
// holding data, texts, numbers and nested containers.
std::shared_ptr<platform::NSDictionary> junkDictionary(std::mt19937_64& random) {
    auto junk = platform::NSMutableDictionary::dictionary();
    junk->setObject("not the processor's state", processorStateKey);
    junk->setObject(std::int64_t(-1), controllerStateKey);
    std::size_t bytes = 0;
    for (int i = 0; bytes < junkBytes; ++i) {
        const std::size_t length = 1 + random() % (junkBytes / 8);
        const std::string key = "junk " + std::to_string(random());
        switch (i % 4) {
        case 0: junk->setObject(randomBytes(random, length), key); break;
        case 1: {
            const auto data = randomBytes(random, length);
            junk->setObject(std::string(reinterpret_cast<const char*>(data->bytes()), length), key);
            break;
        }
        case 2: junk->setObject(static_cast<double>(random()) * 1e300, key); break;
        default:
            junk->setObject(platform::NSDictionary::dictionaryWithEntries(
                                {{processorStateKey, platform::NSArray::arrayWithObjects({randomBytes(random, length)})}}),
                            key);
            break;
        }
        bytes += length;
    }
    return junk;
}

std::string junkState(CheckContext& context) {
    auto host = context.makePreparedHost();
    setRandomState(context, *host);
    const auto good = host->audioUnit()->fullState();
    require(good != nullptr, "fullState gave no dictionary");
    // Read-only parameters (meters) move as the unit renders: only what a host sets must stay.
    const Parameters writable = writableOf(parametersOf(*host->audioUnit()));
    const std::vector<float> before = valuesOf(writable);

    struct Junk {
        const char* what;
        std::shared_ptr<platform::NSDictionary> state;
    };
    auto ownProcessorState = good->objectForKey(processorStateKey);
    const Junk cases[] = {
        {"1 MB of random bytes as \"Processor State\"",
         platform::NSDictionary::dictionaryWithEntries({{processorStateKey, randomBytes(context.random(), junkBytes)}})},
        {"the unit's own \"Processor State\" with 1 MB of random bytes as \"Controller State\"",
         platform::NSDictionary::dictionaryWithEntries(
             {{processorStateKey, ownProcessorState}, {controllerStateKey, randomBytes(context.random(), junkBytes)}})},
        {"a dictionary of 1 MB of junk", junkDictionary(context.random())},
    };
    const uint64 frames = framesIn(0.05, standardRate);
    Stimulus stimulus = Stimulus::programme(context.profile(), standardRate, 4 * frames, context.random());
    stimulus.feed(*host);
    for (const Junk& junk : cases) {
        try {
            host->audioUnit()->setFullState(junk.state);
            settle(*host);
            renderFramesChecked(*host, frames, stimulus.notes());
            settle(*host);
        } catch (const CheckFailure& failure) {
            throw CheckFailure(std::string("after ") + junk.what + ": " + failure.what());
        }
        if (const auto change = firstChange(writable, before))
            throw CheckFailure(std::string("after ") + junk.what + ", " + *change);
    }
    host->setInput({});
    require(host->audioUnit()->fullState() != nullptr, "after the junk, fullState gives no dictionary");
    return "3 junk states refused: the unit renders on with every parameter value kept";
}

} // namespace

std::vector<Check> stateChecks() {
    return {
        {"state-restore", "the full state of a unit that was set and played, restored into a fresh unit, renders the "
                          "same output sample for sample",
         stateRestore},
        {"junk-state",
         "1 MB of random bytes as either state blob, and a dictionary of junk, are refused: the unit renders on and "
         "keeps its parameter values",
         junkState},
    };
}

} // namespace Orvanne::Mox::Validation
