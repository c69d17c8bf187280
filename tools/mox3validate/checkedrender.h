// Rendering for the checks: every render call must answer noErr and every output sample must be
// finite, whatever the check is about; a call that breaks either stops the check with a line that
// says where. Also the measures the checks compare renders by.
#pragma once

#include "offlinehost/offlinehost.h"
#include "offlinehost/renderschedule.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Orvanne::Mox::Validation {

// Rendered (or input) audio: one vector of samples per channel.
using Channels = std::vector<std::vector<float>>;

// One render call of frames frames with events; CheckFailure when it answers an error or its
// output holds a sample that is not finite. Appends the output to out when given.
// [the thread that renders]
void renderChecked(OfflineHost& host, uint32 frames, const platform::AURenderEvent* events = nullptr,
                   Channels* out = nullptr);

// frames frames in calls of blockSize frames (0: the prepared maximum), each with the events of
// schedule (may be null) that fall into it; checked as renderChecked.
void renderFramesChecked(OfflineHost& host, uint64 frames, RenderSchedule* schedule = nullptr, Channels* out = nullptr,
                         uint32 blockSize = 0);

// What is wrong with the output of the last render call of frames frames, or nothing:
// "output channel 1 is NaN at frame 1240" (the frame counted from the start of the render).
// Never allocates when all is well. [the thread that renders]
std::optional<std::string> outputFault(const OfflineHost& host, uint32 frames);

// The largest absolute sample of every channel from frame `from` on (up to `to`).
float peakOf(const Channels& channels, std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1));

// Where two renders differ the most.
struct Difference {
    float largest = 0; // absolute difference; 0 when they are the same
    std::size_t channel = 0;
    std::size_t frame = 0;
    // Channels or frames that one render has and the other has not.
    bool shapesDiffer = false;
};
Difference compareRenders(const Channels& a, const Channels& b);

// "-43.2 dBFS" for a linear level; "silence" for 0.
std::string levelText(double linear);
// A number of seconds with up to four significant digits, "0.0125 s".
std::string secondsText(double seconds);
// Frames in seconds at rate, rounded up.
uint64 framesIn(double seconds, double rate);

} // namespace Orvanne::Mox::Validation
