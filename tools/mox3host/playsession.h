// mox3-host --play: the container application's playback without its window. The plug-in (the
// bundle's, registered in-process as "Local AUv3", or an installed extension's component) is
// instantiated through the audio engine, the file loops through it to the chosen audio output, and
// a summary follows once the time is up, the file output is written, or Ctrl+C is pressed.
#pragma once

#include "hostoptions.h"

#include <ostream>
#include <string>

namespace Orvanne::Mox {

// Plays options.play as options say, writing the report to out; false with the reason in error.
// [main-thread]
bool runPlaySession(std::ostream& out, const HostOptions& options, std::string& error);

} // namespace Orvanne::Mox
