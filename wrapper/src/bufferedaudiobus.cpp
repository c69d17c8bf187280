/*
 * Holds one platform bus and the audio buffer rendered through it. init creates the bus and drops
 * any earlier buffer, so allocateRenderResources has to follow it.
 */
#include "wrapper/bufferedaudiobus.h"

namespace Orvanne::Mox {

void BufferedAudioBus::init(std::shared_ptr<platform::AVAudioFormat> defaultFormat, std::uint32_t maxChannels) {
    frameCapacity = 0;
    sharedBufferList = nullptr;
    workingBufferList = nullptr;
    renderBuffer.reset();
    busObject = platform::AUAudioUnitBus::initWithFormat(std::move(defaultFormat), nullptr);
    if (busObject) busObject->setMaximumChannelCount(maxChannels);
}

void BufferedAudioBus::allocateRenderResources(std::uint32_t inMaxFrames) {
    frameCapacity = inMaxFrames;
    renderBuffer = busObject ? platform::AVAudioPCMBuffer::initWithPCMFormat(busObject->format(), frameCapacity)
                             : nullptr;
    // Both lists come from renderBuffer and are kept as bare views, so they are only usable while
    // that buffer lives.
    sharedBufferList = renderBuffer ? renderBuffer->audioBufferList() : nullptr;
    workingBufferList = renderBuffer ? renderBuffer->mutableAudioBufferList() : nullptr;
}

std::uint32_t BufferedAudioBus::channelCount() const {
    return busObject && busObject->format() ? busObject->format()->channelCount() : 0;
}

} // namespace Orvanne::Mox
