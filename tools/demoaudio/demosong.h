// The demo loop: four bars at 96 beats a minute (exactly 10 seconds) of a vi–IV–I–V7 progression
// in C major, as pads, a bass line, a bell arpeggio with a ping-pong echo and a soft drum pattern.
// Everything sounding across the loop point continues at its start (loopbuffer.h): played over and
// over, the loop has no seam. The mix peaks at -3 dBFS.
#pragma once

#include "loopbuffer.h"

namespace demoaudio {

struct DemoSong {
    static constexpr double beatsPerMinute = 96;
    static constexpr int bars = 4;
    static constexpr int beatsPerBar = 4;
    static constexpr double seconds = bars * beatsPerBar * 60.0 / beatsPerMinute;
    static constexpr float peak = 0.7071f; // -3 dBFS

    // The whole loop at sampleRate.
    static LoopBuffer render(double sampleRate);
};

} // namespace demoaudio
