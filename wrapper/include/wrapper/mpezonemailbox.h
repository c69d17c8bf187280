// MPEZoneMailbox: carries the MPE zone a plug-in sets (master and member channels) to the render
// thread, the only thread that touches the MPE processor while it runs. Both sides are lock-free;
// the newest zone wins, and the render thread applies it before the next MIDI message.
#pragma once

#include "hosting/mpeprocessor.h"

#include <array>
#include <atomic>

namespace Orvanne::Mox {

class MPEZoneMailbox {
public:
    // [creating thread] The zone the processor starts with, before any post.
    void reset(const MPE::Setup& setup);

    // Replaces the three channels of the newest zone and posts the result (the sources stay).
    // Concurrent posters take turns on the sequence counter. [any-thread]
    void post(uint32 masterChannel, uint32 memberBeginChannel, uint32 memberEndChannel);

    // The newest zone when one was posted since the last take; false when nothing is new or a
    // post is being written (it is taken next time). Never waits. [render-thread]
    bool take(MPE::Setup& setup);

private:
    static constexpr std::size_t fieldCount = 6;
    void store(const MPE::Setup& setup);
    MPE::Setup load() const;

    // Odd while a post writes; each finished post leaves it even and larger.
    std::atomic<uint32> sequence{0};
    std::array<std::atomic<uint32>, fieldCount> fields{};
    uint32 takenSequence = 0; // render thread only
};

} // namespace Orvanne::Mox
