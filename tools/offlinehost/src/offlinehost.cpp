/*
 * Hosts one audio unit for offline rendering: it creates or takes over the unit, sets its bus
 * formats, makes the buffers and renders block by block. prepare() must succeed before
 * renderBlock() or renderFrames() will render, and a failed prepare() leaves the host unprepared.
 * While rendering, the unit asks for input through pullBlock, which leads to pullInput() and on to
 * the source given to setInput(). samplePosition ties these together: it stamps each render, tells
 * the source where it is, and moves on only after a block succeeds.
 */
#include "offlinehost/offlinehost.h"

#include "platform/audiocomponentregistry.h"
#include "platform/auaudiounit.h"
#include "platform/mainthread.h"
#include "platform/nsbundle.h"
#include "platform/nsrunloop.h"
#include "wrapper/moxbundle.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace Orvanne::Mox {
namespace {

constexpr const char* pluginName = "plugin.mox3";
constexpr const char* extensionName = "auv3.appex";

// One searched place and what is there.
std::string describePlace(const std::string& path) {
    // The overload with an error code does not throw; a place that cannot be examined is reported
    // as not there.
    std::error_code ignored;
    const bool present = std::filesystem::exists(path, ignored);
    return path + (present ? " (present, but it did not load: no executable, a missing entry point, or bundleEntry "
                             "refused)"
                           : " (not there)");
}

std::string errorText(const platform::NSError& error) {
    // Only codes of the OSStatus domain mean anything to renderStatusText(); an error of another
    // domain speaks through its own description.
    if (error.domain() != platform::NSOSStatusErrorDomain) return error.description();
    std::string text = renderStatusText(static_cast<platform::OSStatus>(error.code()));
    // A status with a reason of its own (a plug-in that could not be started) says it.
    if (error.userInfo() && error.userInfo()->objectForKey(platform::NSLocalizedDescriptionKey).string())
        text += ", " + error.localizedDescription();
    return text;
}

std::string busName(const platform::AUAudioUnitBus& bus) {
    // The leading space and the quotes are part of the result, so an unnamed bus adds nothing to
    // the message around it.
    return bus.name().empty() ? std::string() : " \"" + bus.name() + "\"";
}

// Gives every bus of buses the standard format at rate with the channels listed (a bus not listed
// keeps its count).
bool setFormats(const std::shared_ptr<platform::AUAudioUnitBusArray>& buses, const char* kind,
                const std::vector<uint32>& channels, double rate, std::string& error) {
    const std::size_t count = buses ? buses->count() : 0;
    // Listing fewer buses than the unit has is allowed, listing more is not: two entries for a
    // unit with one input bus give "the audio unit has 1 input bus, not 2".
    if (channels.size() > count) {
        error = "the audio unit has " + std::to_string(count) + " " + kind + " bus" + (count == 1 ? "" : "es") +
                ", not " + std::to_string(channels.size());
        return false;
    }
    // Buses are set in index order, so when one refuses, those before it already have their new
    // format.
    for (std::size_t i = 0; i < count; ++i) {
        const auto bus = buses->objectAtIndexedSubscript(i);
        const auto now = bus->format();
        // With channels {2} and two buses, bus 0 gets 2 channels and bus 1 keeps the count of its
        // present format, or 0 if it has none.
        const uint32 wanted = i < channels.size() ? channels[i] : (now ? now->channelCount() : 0);
        const auto format = platform::AVAudioFormat::initStandardFormatWithSampleRate(rate, wanted);
        platform::NSError refusal;
        if (!format || !bus->setFormat(format, &refusal)) {
            error = std::string(kind) + " bus " + std::to_string(i) + busName(*bus) + " refuses " +
                    std::to_string(wanted) + " channel" + (wanted == 1 ? "" : "s") + " at " +
                    std::to_string(static_cast<long long>(rate)) + " Hz" +
                    (format ? ": " + errorText(refusal) : ": no such format");
            return false;
        }
    }
    return true;
}

uint32 channelsOf(const std::shared_ptr<platform::AUAudioUnitBus>& bus) {
    const auto format = bus ? bus->format() : nullptr;
    return format ? format->channelCount() : 0;
}

} // namespace

// Looks at the disk at the time of the call, not at what the loader found earlier. The places
// named here have to be kept in step with those the loader searches.
std::string pluginSearchText(const std::string& bundlePath) {
    const std::string plugIns = bundlePath + "/Contents/PlugIns/";
    std::string text = "searched " + describePlace(plugIns + pluginName);
    const std::string inExtension = describePlace(plugIns + extensionName + "/Contents/PlugIns/" + pluginName);
    // The loader's last place, the bundle around its own code, when that is another bundle and the
    // loader looks there.
    const auto own = MOXBundle::searchesCodeBundle() ? MOXBundle::codeBundle() : nullptr;
    if (own && own->bundlePath() != bundlePath)
        return text + ", " + inExtension + " and " + describePlace(own->bundlePath() + "/Contents/PlugIns/" + pluginName);
    return text + " and " + inExtension;
}

platform::AudioComponentDescription OfflineHost::defaultDescription() {
    // The braces zero the fields that are not set below, leaving the three four-character codes as
    // the only criteria.
    platform::AudioComponentDescription description{};
    description.componentType = platform::UTGetOSTypeFromString("aufx");
    description.componentSubType = platform::UTGetOSTypeFromString("mox3");
    description.componentManufacturer = platform::UTGetOSTypeFromString("Orvn");
    return description;
}

std::unique_ptr<OfflineHost> OfflineHost::create(std::string& error) { return create(defaultDescription(), error); }

std::unique_ptr<OfflineHost> OfflineHost::create(const platform::AudioComponentDescription& description,
                                                 std::string& error) {
    // Checked before any unit is made, so that a missing plug-in is reported with the places
    // searched and not as a failed creation.
    if (const MOXBundle& loader = MOXBundle::shared(); !loader.isLoaded) {
        error = "no plug-in loaded from the main bundle " + platform::NSBundle::mainBundle()->bundlePath() + "; " +
                loader.searchText();
        return nullptr;
    }
    platform::NSError creationError;
    auto unit = platform::AUAudioUnit::create<AUv3Wrapper>(description, 0, &creationError);
    if (!unit) {
        error = "the audio unit could not be created: " + errorText(creationError);
        return nullptr;
    }
    // Creation can succeed and still leave the unit without a processor or an edit controller, so
    // both are checked before a host is made.
    if (!unit->hasProcessor() || !unit->editcontroller()) {
        error = "the plug-in module loaded, but its factory gave no audio processor with an edit controller "
                "(no class of category \"Audio Module Class\" could be created and started)";
        return nullptr;
    }
    std::unique_ptr<OfflineHost> host(new OfflineHost());
    // wrapper is assigned before unit is moved from on the next line. Both members refer to the
    // same unit; hosts made by withAudioUnit() get only hosted.
    host->wrapper = unit;
    host->hosted = std::move(unit);
    return host;
}

std::unique_ptr<OfflineHost> OfflineHost::withAudioUnit(std::shared_ptr<platform::AUAudioUnit> unit) {
    // Other methods use hosted without checking it, so no host is made for a null unit.
    // instantiate() relies on this to turn a failed creation into a null result.
    if (!unit) return nullptr;
    std::unique_ptr<OfflineHost> host(new OfflineHost());
    host->hosted = std::move(unit);
    return host;
}

std::unique_ptr<OfflineHost> OfflineHost::instantiate(const platform::AudioComponentDescription& description,
                                                      platform::AudioComponentInstantiationOptions options,
                                                      std::string& error) {
    std::shared_ptr<platform::AUAudioUnit> made;
    // The handler writes to made and error by reference, and made is read as soon as this call
    // returns, so the handler has to have run by then.
    platform::AUAudioUnit::instantiateWithComponentDescription(
        description, options,
        [&](std::shared_ptr<platform::AUAudioUnit> unit, const platform::NSError* instantiationError) {
            made = std::move(unit);
            if (!made && instantiationError) {
                error = instantiationError->code() == platform::invalidComponentID
                            ? "no such component is registered (invalidComponentID)"
                            : instantiationError->localizedDescription() + " (" +
                                  renderStatusText(static_cast<platform::OSStatus>(instantiationError->code())) + ")";
            }
        });
    // Covers a handler that received neither a unit nor an error.
    if (!made && error.empty()) error = "instantiation gave no audio unit";
    return withAudioUnit(std::move(made));
}

OfflineHost::~OfflineHost() {
    // Render resources are released while the unit is still held. After both references are
    // dropped, idle() runs last so that main-loop work queued during the teardown gets its turn;
    // on another thread that step is skipped.
    if (hosted && hosted->renderResourcesAllocated()) hosted->deallocateRenderResources();
    wrapper.reset();
    hosted.reset();
    if (platform::isMainThread()) idle();
}

bool OfflineHost::prepare(const RenderSetup& setup, std::string& error) {
    // Cleared first, so that after any early return below the render calls answer
    // kAudioUnitErr_Uninitialized and do not run with a half-applied setup.
    prepared = false;
    // The formats and the frame limit set below belong to the next allocation, so an earlier one
    // is given back before they change.
    if (hosted->renderResourcesAllocated()) hosted->deallocateRenderResources();
    if (setup.maxFrames == 0) {
        error = "the block size must be at least 1 frame";
        return false;
    }
    const auto inputs = hosted->inputBusses();
    const auto outputs = hosted->outputBusses();
    if (!setFormats(inputs, "input", setup.inputChannels, setup.sampleRate, error)) return false;
    if (!setFormats(outputs, "output", setup.outputChannels, setup.sampleRate, error)) return false;
    const std::size_t outputCount = outputs ? outputs->count() : 0;
    // A unit without any output bus (a MIDI processor) is rendered with an empty output list.
    if (setup.outputBus >= outputCount && !(outputCount == 0 && setup.outputBus == 0)) {
        error = "the audio unit has no output bus " + std::to_string(setup.outputBus) + " to render (it has " +
                std::to_string(outputCount) + ")";
        return false;
    }
    // The frame limit and the offline flag are set before allocating, so that the unit can size
    // its resources by them.
    hosted->setMaximumFramesToRender(setup.maxFrames);
    hosted->setRenderingOffline(setup.renderingOffline);
    platform::NSError allocationError;
    if (!hosted->allocateRenderResourcesAndReturnError(&allocationError)) {
        error = "allocating render resources failed: " + errorText(allocationError);
        if (allocationError.code() == platform::kAudioUnitErr_FormatNotSupported)
            error += "; the channel counts are not among the bundle's \"SupportedNumChannels\" pairs";
        return false;
    }

    // Read back from the bus and not taken from setup, because a bus that setup does not list
    // keeps a count of its own.
    outputChannels = outputCount > 0 ? channelsOf(outputs->objectAtIndexedSubscript(setup.outputBus)) : 0;
    outputList = platform::allocateAudioBufferList(outputChannels);
    // Each channel gets room for the largest block, so renderBlock() can point into this memory
    // for any permitted size without allocating.
    outputMemory.assign(outputChannels, std::vector<float>(setup.maxFrames, 0.0f));
    const std::size_t inputCount = inputs ? inputs->count() : 0;
    inputMemory.assign(inputCount, {});
    inputPointers.assign(inputCount, {});
    for (std::size_t i = 0; i < inputCount; ++i) {
        const uint32 channels = channelsOf(inputs->objectAtIndexedSubscript(i));
        inputMemory[i].assign(channels, std::vector<float>(setup.maxFrames, 0.0f));
        // The pointers are placeholders until pullInput() fills them in; having them here spares
        // an allocation during the render.
        inputPointers[i].assign(channels, nullptr);
    }
    // The block holds a plain pointer to this host, so it must not be called once the host is
    // destroyed.
    pullBlock = platform::makeBlock<platform::AURenderPullInputBlock>(
        [this](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, platform::AUAudioFrameCount frames,
               platform::NSInteger bus, platform::AudioBufferList* list) { return pullInput(frames, bus, list); });

    // Reached only when everything above succeeded. Each successful prepare() starts again from
    // sample 0, and prepared is set last.
    current = setup;
    samplePosition = 0;
    prepared = true;
    return true;
}

void OfflineHost::setInput(InputSource source) { input = std::move(source); }

platform::OSStatus OfflineHost::renderBlock(uint32 frames, const platform::AURenderEvent* events) {
    if (!prepared) return platform::kAudioUnitErr_Uninitialized;
    if (frames > current.maxFrames) return platform::kAudioUnitErr_TooManyFramesToProcess;
    // Sizes and pointers are written anew for every block, since the unit receives the list itself
    // and can change them. output() reads the list afterwards and so follows a pointer the unit
    // has replaced.
    for (uint32 j = 0; j < outputChannels; ++j) {
        platform::AudioBuffer& buffer = outputList->buffer(j);
        buffer.mNumberChannels = 1;
        buffer.mDataByteSize = frames * static_cast<uint32>(sizeof(float));
        buffer.mData = outputMemory[j].data();
    }
    platform::AudioTimeStamp stamp{};
    stamp.mSampleTime = static_cast<double>(samplePosition);
    stamp.mFlags = platform::kAudioTimeStampSampleTimeValid;
    platform::AudioUnitRenderActionFlags flags = 0;
    const platform::OSStatus status = (*hosted->renderBlock())(
        &flags, &stamp, frames, static_cast<platform::NSInteger>(current.outputBus), outputList.get(), events, pullBlock);
    // A failed block leaves the position where it was, so the next call covers the same samples.
    if (status == platform::noErr) samplePosition += frames;
    return status;
}

// Appends to channels, so successive calls build one continuous recording. With maxFrames 512, a
// request for 1200 frames runs as 512, 512 and 176. If a block fails, the audio of the blocks
// before it stays in channels and samplePosition stands just after them.
platform::OSStatus OfflineHost::renderFrames(uint64 frames, RenderSchedule* schedule,
                                             std::vector<std::vector<float>>& channels) {
    if (!prepared) return platform::kAudioUnitErr_Uninitialized;
    channels.resize(outputChannels);
    for (auto& channel : channels) channel.reserve(channel.size() + frames);
    for (uint64 done = 0; done < frames;) {
        // The minimum is taken in 64 bits before narrowing, so a very large request does not wrap.
        // prepare() refuses a maxFrames of 0, so the loop moves forward with each pass.
        const auto block = static_cast<uint32>(std::min<uint64>(current.maxFrames, frames - done));
        const platform::OSStatus status =
            renderBlock(block, schedule ? schedule->eventsForBlock(samplePosition, block) : nullptr);
        if (status != platform::noErr) return status;
        // Copied at once, because the next block overwrites the output buffers.
        for (uint32 c = 0; c < outputChannels; ++c) channels[c].insert(channels[c].end(), output(c), output(c) + block);
        done += block;
    }
    return platform::noErr;
}

platform::OSStatus OfflineHost::pullInput(platform::AUAudioFrameCount frames, platform::NSInteger bus,
                                          platform::AudioBufferList* list) {
    // The sign is tested before the cast, as a negative bus would otherwise turn into a huge
    // index.
    if (!list || bus < 0 || static_cast<std::size_t>(bus) >= inputMemory.size())
        return platform::kAudioUnitErr_InvalidParameter;
    auto& memory = inputMemory[static_cast<std::size_t>(bus)];
    auto& pointers = inputPointers[static_cast<std::size_t>(bus)];
    const uint32 bytes = frames * static_cast<uint32>(sizeof(float));
    // Memory for every buffer first: a buffer without any takes the host's own for its channel;
    // one that is too short cannot be filled, and nothing is written.
    for (uint32 j = 0; j < list->mNumberBuffers; ++j) {
        const platform::AudioBuffer& buffer = list->buffer(j);
        // The host can lend memory only for a channel it has on this bus and for no more frames
        // than prepare() made room for.
        const bool hostGives = !buffer.mData && j < memory.size() && frames <= memory[j].size();
        if (!hostGives && (!buffer.mData || buffer.mDataByteSize < bytes)) return platform::kAudioUnitErr_InvalidParameter;
    }
    // Counts the buffers that both the list and the bus have. If a stereo bus is pulled with 4
    // buffers that bring their own memory, the source fills 0 and 1, while 2 and 3 are zeroed.
    const uint32 served = std::min<uint32>(list->mNumberBuffers, static_cast<uint32>(pointers.size()));
    for (uint32 j = 0; j < list->mNumberBuffers; ++j) {
        platform::AudioBuffer& buffer = list->buffer(j);
        // The first loop has already returned for a null buffer without host memory, so memory[j]
        // exists here.
        if (!buffer.mData) buffer.mData = memory[j].data();
        buffer.mDataByteSize = bytes;
        if (j < served) pointers[j] = static_cast<float*>(buffer.mData);
        if (j >= served || !input) std::memset(buffer.mData, 0, bytes);
    }
    // samplePosition has not moved yet during a render, so it is the position of the block's first
    // frame. A second pull within the same block is given the same position.
    if (input && served > 0) input(static_cast<uint32>(bus), samplePosition, frames, pointers.data(), served);
    return platform::noErr;
}

// The samples last only until the next render, and prepare() replaces the list, so a caller copies
// what it wants to keep, as renderFrames() does.
const float* OfflineHost::output(uint32 channel) const {
    if (!outputList || channel >= outputChannels) return nullptr;
    return static_cast<const float*>(outputList->buffer(channel).mData);
}

uint32 OfflineHost::inputChannelCount(uint32 bus) const {
    // The count comes from the buffers made by prepare(), not from the unit's bus.
    return bus < inputMemory.size() ? static_cast<uint32>(inputMemory[bus].size()) : 0;
}

// The render methods do not call this, so a caller that depends on main-loop work has to call it
// between blocks.
void OfflineHost::idle() { platform::NSRunLoop::mainRunLoop().processPending(); }

// The number is appended in either case: noErr gives "noErr (0)", and an unlisted -1 gives "status
// (-1)".
std::string renderStatusText(platform::OSStatus status) {
    const char* name = nullptr;
    switch (status) {
    case platform::noErr: name = "noErr"; break;
    case platform::unimpErr: name = "unimpErr"; break;
    case platform::kAudioUnitErr_CannotDoInCurrentContext: name = "kAudioUnitErr_CannotDoInCurrentContext"; break;
    case platform::kAudioUnitErr_Uninitialized: name = "kAudioUnitErr_Uninitialized"; break;
    case platform::kAudioUnitErr_FormatNotSupported: name = "kAudioUnitErr_FormatNotSupported"; break;
    case platform::kAudioUnitErr_TooManyFramesToProcess: name = "kAudioUnitErr_TooManyFramesToProcess"; break;
    case platform::kAudioUnitErr_InvalidParameter: name = "kAudioUnitErr_InvalidParameter"; break;
    case platform::kAudioUnitErr_InvalidPropertyValue: name = "kAudioUnitErr_InvalidPropertyValue"; break;
    case platform::kAudioUnitErr_InstanceInvalidated: name = "kAudioUnitErr_InstanceInvalidated"; break;
    case platform::kAudioUnitErr_FailedInitialization: name = "kAudioUnitErr_FailedInitialization"; break;
    case platform::kAudioUnitErr_RenderTimeout: name = "kAudioUnitErr_RenderTimeout"; break;
    case platform::kAudioUnitErr_InvalidElement: name = "kAudioUnitErr_InvalidElement"; break;
    default: break;
    }
    return std::string(name ? name : "status") + " (" + std::to_string(status) + ")";
}

} // namespace Orvanne::Mox
