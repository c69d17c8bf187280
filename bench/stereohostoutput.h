// The output list a host hands a render call: two mono buffers of the host's own memory, set anew
// for every call as most hosts do.
#pragma once

#include "platform/audiobufferlist.h"

#include <cstdint>
#include <vector>

class StereoHostOutput {
public:
    explicit StereoHostOutput(std::uint32_t maxFrames) : list(platform::allocateAudioBufferList(2)) {
        for (auto& channel : memory) channel.assign(maxFrames, 0.0f);
    }

    // The list for a call of frames frames (at most maxFrames).
    platform::AudioBufferList* prepare(std::uint32_t frames) {
        for (std::uint32_t j = 0; j < 2; ++j) {
            list->buffer(j).mNumberChannels = 1;
            list->buffer(j).mDataByteSize = frames * sizeof(float);
            list->buffer(j).mData = memory[j].data();
        }
        return list.get();
    }

private:
    platform::AudioBufferListPtr list;
    std::vector<float> memory[2];
};
