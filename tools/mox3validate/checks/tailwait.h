// How the checks that listen past a unit's tail (silence, MIDI notes) wait for it.
#pragma once

namespace Orvanne::Mox::Validation {

// The longest tail waited for, in seconds; a longer one (an infinite one too) is waited for this long.
inline constexpr double longestTailWait = 20;
// Waited past latency and tail before anything is measured, in seconds.
inline constexpr double tailMargin = 0.05;
// How long the silence after it is measured, in seconds.
inline constexpr double measuredSilence = 0.1;

} // namespace Orvanne::Mox::Validation
