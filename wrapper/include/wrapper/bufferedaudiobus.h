// BufferedAudioBus: the render buffer of one bus, made from the host-visible bus's format each
// time render resources are allocated, and dropped when they are deallocated.
#pragma once

#include "platform/auaudiounitbus.h"
#include "platform/audiobufferlist.h"
#include "platform/avaudioformat.h"
#include "platform/avaudiopcmbuffer.h"

#include <cstdint>
#include <memory>

namespace Orvanne::Mox {

struct BufferedAudioBus {
    // Drops any buffer and makes a private bus with defaultFormat whose maximum channel count is
    // maxChannels. [main-thread]
    void init(std::shared_ptr<platform::AVAudioFormat> defaultFormat, std::uint32_t maxChannels);
    // Makes a sample buffer of inMaxFrames frames in the bus's format, replacing any earlier one.
    // Without a bus, or when no buffer can be made, the entry stays without buffer. [main-thread]
    void allocateRenderResources(std::uint32_t inMaxFrames);

    // The bus's channel count, 0 without a bus. [render-thread & render resources allocated]
    std::uint32_t channelCount() const;

    std::shared_ptr<platform::AUAudioUnitBus> busObject;
    std::uint32_t frameCapacity = 0;
    std::shared_ptr<platform::AVAudioPCMBuffer> renderBuffer;
    const platform::AudioBufferList* sharedBufferList = nullptr;
    platform::AudioBufferList* workingBufferList = nullptr;
};

struct BufferedInputBus : BufferedAudioBus {};
struct BufferedOutputBus : BufferedAudioBus {};

} // namespace Orvanne::Mox
