/*
 * Wraps one hostile module in a temporary app bundle, makes that bundle the process's main bundle
 * and drives the resulting audio unit from allocation to teardown. The constructor prepares the
 * buffers, the event schedule and the input block once, and renderBlock reuses them for each
 * block. render puts allocation and deallocation around a series of blocks, while a caller of
 * renderBlock alone has to allocate first. Log lines are gathered separately, through a handler
 * that appends to a list under a mutex.
 */
#include "hostilehost.h"

#include "platform/nsbundle.h"
#include "platform/nslog.h"
#include "platform/nsrunloop.h"
#include "platform/nsurl.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace hostiletest {
namespace {

using Orvanne::Mox::AUv3Wrapper;

platform::AudioComponentDescription hostileDescription() {
    platform::AudioComponentDescription description{};
    description.componentType = platform::UTGetOSTypeFromString("aufx");
    description.componentSubType = platform::UTGetOSTypeFromString("Host");
    description.componentManufacturer = platform::UTGetOSTypeFromString("Orvn");
    return description;
}

} // namespace

// ---- LogLines ----------------------------------------------------------------------------------

LogLines::LogLines() {
    platform::setLogHandler([this](const std::string& line) {
        std::lock_guard lock(mutex);
        captured.push_back(line);
    });
}

// The handler holds a bare pointer to this object, so it is taken away before the mutex and the
// list are destroyed.
LogLines::~LogLines() { platform::setLogHandler(nullptr); }

std::vector<std::string> LogLines::lines() const {
    std::lock_guard lock(mutex);
    return captured;
}

std::vector<std::string> LogLines::containing(const std::string& text) const {
    std::vector<std::string> found;
    // lines() hands back a copy, so the search runs without holding the mutex and logging can go
    // on meanwhile.
    for (const std::string& line : lines())
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

// ---- HostileHost -------------------------------------------------------------------------------

HostileHost::HostileHost(const std::string& moduleName) {
    testsupport::BundleSpec module;
    module.executableSource = std::string(HOSTILE_MODULE_DIR) + "/hostile_" + moduleName + ".so";
    module.withPlugInsFolder = false;
    testsupport::BundleSpec host;
    host.info["SupportedNumChannels"] = "22";
    const std::string hostPath = testsupport::makeBundle(folder.path() + "/Host.app", host);
    testsupport::makeBundle(testsupport::plugInsFolder(hostPath) + "/plugin.mox3", module);
    // This has to come before the audio unit is created, because creating it loads the module from
    // the main bundle.
    platform::NSBundle::setMainBundle(platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(hostPath)));
    audioUnit = platform::AUAudioUnit::create<AUv3Wrapper>(hostileDescription(), 0, nullptr);

    left.assign(framesPerBlock, 0.0f);
    right.assign(framesPerBlock, 0.0f);
    output = platform::allocateAudioBufferList(2);
    schedule.midi(0, {0xB0, static_cast<std::uint8_t>(7), 127});
    pull = platform::makeBlock<platform::AURenderPullInputBlock>(
        [](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, platform::AUAudioFrameCount frames,
           platform::NSInteger, platform::AudioBufferList* list) {
            for (std::uint32_t j = 0; j < list->mNumberBuffers; ++j) {
                auto* samples = static_cast<float*>(list->buffer(j).mData);
                // A null buffer ends the pull with an error status instead of a write through
                // null.
                if (!samples) return platform::kAudioUnitErr_InvalidParameter;
                for (std::uint32_t f = 0; f < frames; ++f) samples[f] = inputLevel;
            }
            return platform::noErr;
        });
}

HostileHost::~HostileHost() { destroyUnit(); }

bool HostileHost::allocate(long& errorCode) {
    platform::NSError error;
    // The limit is set before allocation and matches the 256 frames renderBlock asks for.
    audioUnit->setMaximumFramesToRender(framesPerBlock);
    if (audioUnit->allocateRenderResourcesAndReturnError(&error)) return true;
    errorCode = error.code();
    return false;
}

platform::OSStatus HostileHost::renderBlock(std::vector<float>* channel0) {
    float* channels[] = {left.data(), right.data()};
    // Sizes and pointers are set anew for each block, since the previous render had the list in
    // its hands and may have changed them. Each channel spans 256 * 4 = 1024 bytes. The -1 fill
    // differs from both silence and the 0.5 input, so samples the unit left unwritten show up.
    for (std::uint32_t j = 0; j < 2; ++j) {
        output->buffer(j).mNumberChannels = 1;
        output->buffer(j).mDataByteSize = framesPerBlock * sizeof(float);
        output->buffer(j).mData = channels[j];
        std::fill(channels[j], channels[j] + framesPerBlock, -1.0f); // what a host's buffer held before
    }
    platform::AudioTimeStamp stamp{};
    stamp.mFlags = platform::kAudioTimeStampSampleTimeValid;
    platform::AudioUnitRenderActionFlags flags = 0;
    // The sample time stays 0 and the schedule is asked for frames 0 to 255 on every call, so each
    // block carries the same event.
    const platform::OSStatus status = (*audioUnit->renderBlock())(&flags, &stamp, framesPerBlock, 0, output.get(),
                                                                  schedule.eventsForBlock(0, framesPerBlock), pull);
    if (channel0) channel0->assign(left.begin(), left.end());
    return status;
}

Rendered HostileHost::render(int blocks) {
    Rendered rendered;
    rendered.allocated = allocate(rendered.allocationError);
    if (!rendered.allocated) return rendered;
    // A failing block does not stop the loop: render(3) gives three statuses once allocation
    // succeeds, and lastOutput keeps only the third block.
    for (int block = 0; block < blocks; ++block) rendered.statuses.push_back(renderBlock(&rendered.lastOutput));
    audioUnit->deallocateRenderResources();
    return rendered;
}

void HostileHost::idle(double seconds) {
    platform::NSRunLoop::mainRunLoop().runUntilDate(std::chrono::steady_clock::now() +
                                                    std::chrono::microseconds(static_cast<long>(seconds * 1e6)));
}

void HostileHost::destroyUnit() {
    // Only this host's reference is dropped, so a copy kept from unit() would keep the audio unit
    // alive. The main loop runs afterwards to pick up work queued by the destruction. Calling this
    // again from the destructor is harmless, as resetting an empty pointer does nothing.
    audioUnit.reset();
    platform::NSRunLoop::mainRunLoop().processPending();
}

} // namespace hostiletest
