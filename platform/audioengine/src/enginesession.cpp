/*
 * Turns an engine's graph into running sound and takes it down again. start walks the chain back
 * from the output, settles the channel counts, opens the device, prepares the audio units at the
 * rate the device really has, builds the render plan and lets the device render it. The steps
 * depend on each other in that order. The session owns the device, level meter and plan and
 * remembers which units it allocated, so destroying it undoes whatever start had reached, also
 * when start fails halfway.
 */
#include "enginesession.h"

#include "channelnegotiation.h"
#include "fileoutputdevice.h"
#include "nulloutputdevice.h"
#include "outputdevicesystem.h"
#include "playerstage.h"
#include "unitstage.h"

#include "platform/avaudioplayernode.h"
#include "platform/avaudiounit.h"
#include "platform/nslog.h"

#include <cmath>
#include <cstdio>

namespace platform {

namespace {

// Used when neither the choice nor a connection in the chain states a rate.
constexpr double fallbackRate = 48000;
// The rates a choice may state: those of the files the engine reads.
constexpr double minimumRate = 1000, maximumRate = 768000;
constexpr AUAudioFrameCount maximumBlock = 4096;
constexpr std::uint32_t fallbackChannels = 2;

std::uint32_t channelsOf(const std::shared_ptr<AVAudioFormat>& format) { return format ? format->channelCount() : 0; }

NSError startError(std::int64_t code, const std::string& reason) {
    return NSError::errorWithDescription(NSOSStatusErrorDomain, code, reason);
}

std::string unitName(AUAudioUnit& unit) {
    // A unit without a name is shown by its component subtype, so that the message still tells
    // which one failed.
    const std::string name = unit.componentName();
    return "\"" + (name.empty() ? UTCreateStringForOSType(unit.componentDescription().componentSubType) : name) + "\"";
}

// Every bus at rate, bus 0 with channels; false with the reason when a bus refuses.
bool setBusFormats(AUAudioUnit& unit, const std::shared_ptr<AUAudioUnitBusArray>& buses, std::uint32_t channels,
                   double rate, const char* side, std::string& reason) {
    if (!buses) return true;
    for (std::size_t i = 0; i < buses->count(); ++i) {
        const auto bus = buses->objectAtIndexedSubscript(i);
        // Buses other than the first keep their channel count and change just their rate, since
        // the whole chain runs at one rate.
        const std::uint32_t count = i == 0 ? channels : channelsOf(bus->format());
        const auto format = AVAudioFormat::initStandardFormatWithSampleRate(rate, count);
        if (!format || !bus->setFormat(format, nullptr)) {
            reason = "the audio unit " + unitName(unit) + " refused " + std::to_string(count) + " channels at " +
                     std::to_string(static_cast<long>(rate)) + " Hz on its " + side + " bus " + std::to_string(i);
            return false;
        }
    }
    return true;
}

} // namespace

// Gives the nodes in playing order without the output node: player to unit to output becomes
// player, unit. Each link holds the format of the connection leading away from its node. With
// nothing connected to the output the chain is empty, which start accepts.
std::vector<EngineSession::Link> EngineSession::chainOf(const AVAudioEngine& engine) {
    std::vector<Link> chain;
    std::shared_ptr<AVAudioNode> to = engine.outputNode();
    // Each step goes one node back; a chain never holds more nodes than the engine.
    for (std::size_t step = 0; step <= engine.nodes.size(); ++step) {
        const AVAudioEngine::Connection* into = nullptr;
        for (const auto& connection : engine.connections)
            if (connection.to == to) into = &connection;
        if (!into) break;
        // The walk runs from the output backwards, so inserting at the front yields playing order.
        chain.insert(chain.begin(), Link{into->from, into->format});
        to = into->from;
    }
    return chain;
}

// Returns null with the reason in outError when it fails. An early return destroys the unfinished
// session, whose destructor stops the device and deallocates the units prepared so far, so no
// failure path cleans up by hand.
std::unique_ptr<EngineSession> EngineSession::start(const AVAudioEngine& engine, NSError* outError) {
    const AudioOutputChoice& choice = engine.outputChoice();
    // A rate of 0 means that none is chosen. The range test is written as a negation so that a
    // NaN, for which both comparisons are false, is refused as well.
    if (choice.sampleRate != 0 && !(choice.sampleRate >= minimumRate && choice.sampleRate <= maximumRate)) {
        char rate[64];
        // Keeps the fraction in the message: 768000.5 cut to a whole number would read as 768000,
        // which is inside the range.
        std::snprintf(rate, sizeof(rate), "%.10g", choice.sampleRate);
        if (outError) *outError = startError(kAudioUnitErr_InvalidParameter,
                                             std::string("the output's sample rate ") + rate +
                                                 " Hz is outside 1000 to 768000 Hz");
        return nullptr;
    }
    if (choice.framesPerBlock < 1 || choice.framesPerBlock > maximumBlock) {
        if (outError) *outError = startError(kAudioUnitErr_InvalidParameter,
                                             "the output's block of " + std::to_string(choice.framesPerBlock) +
                                                 " frames is outside 1 to 4096 frames");
        return nullptr;
    }
    const AUAudioFrameCount block = choice.framesPerBlock;
    const std::vector<Link> chain = chainOf(engine);

    // 1. Channels along the chain: each audio unit's buses, then what each player delivers.
    std::vector<std::uint32_t> inputs(chain.size(), 0), outputs(chain.size(), 0);
    // Every audio unit is settled first. The format onward of the node before is what the unit's
    // input is asked to take; a unit at the head of the chain has none, and 0 stands for that.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        auto* node = dynamic_cast<AVAudioUnit*>(chain[i].node.get());
        if (!node) continue;
        const std::uint32_t wantedIn = i > 0 ? channelsOf(chain[i - 1].formatOnward) : 0;
        inputs[i] = negotiatedInputChannels(*node->AUAudioUnit(), wantedIn);
        outputs[i] = negotiatedOutputChannels(*node->AUAudioUnit(), inputs[i], channelsOf(chain[i].formatOnward));
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (!dynamic_cast<AVAudioPlayerNode*>(chain[i].node.get())) continue;
        // Needs the finished pass above, because a player delivers what the next unit's input
        // settled on and not what its own format says. A mono format into a unit that took 2 makes
        // the player deliver 2. A player directly before the output uses its connection's format.
        outputs[i] = i + 1 < chain.size() ? inputs[i + 1] : channelsOf(chain[i].formatOnward);
        if (outputs[i] == 0) outputs[i] = fallbackChannels;
    }
    const std::uint32_t chainChannels = chain.empty() || outputs.back() == 0 ? fallbackChannels : outputs.back();

    // 2. The device, at the rate of the connection nearest the output unless the choice names one.
    double preferredRate = choice.sampleRate;
    // Searches from the output backwards and stops at the first rate found: if the last connection
    // states no format and the one before it states 44100 Hz, the device is asked for 44100.
    for (auto link = chain.rbegin(); link != chain.rend() && preferredRate <= 0; ++link)
        if (link->formatOnward) preferredRate = link->formatOnward->sampleRate();
    if (preferredRate <= 0) preferredRate = fallbackRate;

    std::unique_ptr<EngineSession> session(new EngineSession());
    switch (choice.kind) {
    case AudioOutputChoice::Kind::file: {
        // The limit becomes a frame count at the rate asked for: 2.5 seconds at 48000 Hz are
        // 120000 frames.
        const auto maximum = static_cast<std::uint64_t>(std::llround(choice.maximumSeconds * preferredRate));
        session->outputDevice = FileOutputDevice::open(choice.path, preferredRate, chainChannels, block, maximum, outError);
        if (!session->outputDevice) return nullptr;
        break;
    }
    case AudioOutputChoice::Kind::systemDefault:
    case AudioOutputChoice::Kind::device: {
        // Kept apart from outError, because a failed default output falls back to the null device
        // and start can then still succeed, with no error to leave with the caller.
        NSError error;
        session->outputDevice =
            openSystemOutput(OutputDeviceSystem::current(), choice, preferredRate, chainChannels, block, &error);
        if (session->outputDevice) break;
        // A device chosen by name is not replaced by another.
        if (choice.kind == AudioOutputChoice::Kind::device) {
            if (outError) *outError = error;
            return nullptr;
        }
        NSLog("audio output: %@; using the null device", error.localizedDescription());
        break;
    }
    case AudioOutputChoice::Kind::record: {
        AudioFileWriter::Settings settings;
        settings.sampleRate = preferredRate;
        settings.channels = chainChannels;
        // Created before the device, so a path that cannot be written makes the start fail at
        // once. The null device then takes the writer over.
        auto recorder = AudioFileWriter::create(choice.path, settings, outError);
        if (!recorder) return nullptr;
        session->outputDevice =
            std::make_unique<NullOutputDevice>(preferredRate, chainChannels, block, std::move(recorder));
        break;
    }
    // Leaves outputDevice empty, as the failed system default above does; the null device made
    // after the switch serves both.
    case AudioOutputChoice::Kind::null: break;
    }
    if (!session->outputDevice)
        session->outputDevice = std::make_unique<NullOutputDevice>(preferredRate, chainChannels, block);
    // The device may have opened at another rate than the one preferred. From here on everything
    // follows the device's own rate, or pitch and speed would be wrong.
    const double rate = session->outputDevice->sampleRate();

    // 3. The audio units' formats and render resources.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        auto* node = dynamic_cast<AVAudioUnit*>(chain[i].node.get());
        if (!node) continue;
        const std::shared_ptr<AUAudioUnit>& unit = node->AUAudioUnit();
        // In the AUAudioUnit API, bus formats and the maximum block are set before render
        // resources are allocated, so a unit that still holds some has to give them up first.
        if (unit->renderResourcesAllocated()) unit->deallocateRenderResources();
        std::string reason;
        if (!setBusFormats(*unit, unit->inputBusses(), inputs[i], rate, "input", reason) ||
            !setBusFormats(*unit, unit->outputBusses(), outputs[i], rate, "output", reason)) {
            if (outError) *outError = startError(kAudioUnitErr_FormatNotSupported, reason);
            return nullptr;
        }
        if (!unit->setMaximumFramesToRender(block)) {
            if (outError) *outError = startError(kAudioUnitErr_CannotDoInCurrentContext,
                                                 "the audio unit " + unitName(*unit) + " refused blocks of " +
                                                     std::to_string(block) + " frames");
            return nullptr;
        }
        NSError allocationError;
        if (!unit->allocateRenderResourcesAndReturnError(&allocationError)) {
            if (outError)
                *outError = startError(allocationError.code() ? allocationError.code() : kAudioUnitErr_FailedInitialization,
                                       "the audio unit " + unitName(*unit) + " could not allocate its render resources (" +
                                           std::to_string(inputs[i]) + " in, " + std::to_string(outputs[i]) +
                                           " out at " + std::to_string(static_cast<long>(rate)) +
                                           " Hz): " + allocationError.localizedDescription());
            return nullptr;
        }
        // Recorded just after the allocation succeeded, so the destructor deallocates exactly the
        // units that this session allocated.
        session->allocated.push_back(unit);
    }

    // 4. The render plan, from the first node on.
    std::unique_ptr<RenderStage> stage;
    std::vector<const UnitStage*> unitStages;
    std::vector<std::shared_ptr<PlayerFeed>> feeds;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (auto* player = dynamic_cast<AVAudioPlayerNode*>(chain[i].node.get())) {
            // Rate, channels and block are set before the stage is built and long before the
            // device starts to ask for frames.
            player->feed()->configure(rate, outputs[i], block);
            feeds.push_back(player->feed());
            stage = std::make_unique<PlayerStage>(player->feed(), outputs[i]);
        } else if (auto* node = dynamic_cast<AVAudioUnit*>(chain[i].node.get())) {
            // A unit with no input channels gets no stage to pull from. The head of the chain gets
            // null too, since nothing comes before it.
            auto unitStage = std::make_unique<UnitStage>(node->AUAudioUnit(), inputs[i] ? std::move(stage) : nullptr,
                                                         inputs[i], outputs[i], block);
            // The plain pointer is taken before the move below. It stays valid, because moving a
            // unique_ptr does not move the object, and the plan receives both the stages and these
            // pointers.
            unitStages.push_back(unitStage.get());
            stage = std::move(unitStage);
        }
    }
    // Sized by the device's channels, which may differ from the chain's. It exists before the plan
    // because the plan keeps a plain pointer to it, so the meter must stay alive while the plan
    // renders.
    session->levelMeter = std::make_unique<OutputLevelMeter>(session->outputDevice->channelCount(), rate);
    session->renderPlan = std::make_unique<RenderPlan>(std::move(stage), std::move(unitStages),
                                                       session->outputDevice->channelCount(), block,
                                                       session->levelMeter.get());
    // Has to stand before the device's start, after which another thread may be rendering from
    // these feeds.
    for (const auto& feed : feeds) feed->settleWhileNotRendering();

    // 5. Rendering starts.
    if (!session->outputDevice->start(*session->renderPlan, outError)) return nullptr;
    NSLog("audio output: %@", session->outputDevice->description());
    return session;
}

// Also runs for a session that start gave up on, so the device and the plan may be missing.
EngineSession::~EngineSession() {
    // stop waits until the plan is no longer rendered. That makes the counts below final, and no
    // render call can still be inside a unit when its resources go.
    if (outputDevice) outputDevice->stop();
    if (renderPlan) {
        OSStatus last = noErr;
        if (const std::uint64_t failures = renderPlan->unitFailures(&last))
            NSLog("audio engine: %@ render calls of the audio units failed (last status %@)", failures, last);
        // Counted on the render thread, said here, once for the run.
        if (const std::uint64_t silenced = renderPlan->silencedSamples())
            NSLog("audio engine: %@ output samples were not a number or infinite and played as silence", silenced);
    }
    // Lets the next session set new formats on the same units.
    for (const auto& unit : allocated) unit->deallocateRenderResources();
}

} // namespace platform
