// The command line of mox3-host.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Orvanne::Mox {

struct HostOptions {
    // The container bundle to load the plug-in from; empty: the bundle around the program. It is
    // also the bundle whose built-in plug-ins folder is searched for extensions.
    std::string bundle;
    // List the installed extensions' components instead of loading a plug-in.
    bool list = false;
    // Type, subtype and manufacturer (four characters each) of a registered component to
    // instantiate instead of loading the bundle's plug-in; empty when not asked for.
    std::vector<std::string> component;
    // With component: make its audio unit in this process instead of a process of its own.
    bool inProcess = false;
    // Show the plug-in's editor in a window and play the test signal through the unit in real
    // time while it is open, instead of the offline test render.
    bool editor = false;
    // An audio file to play through the unit, looping, to the audio output, instead of the test
    // render; empty when not asked for.
    std::string play;
    // With play: the output ("default", "null" or "file:<path>"); empty: MOX3_AUDIO_OUTPUT's.
    std::string output;
    double seconds = 2;
    // Whether --seconds was given (with --editor: play until then; without: until the window is
    // closed).
    bool secondsGiven = false;
    double sampleRate = 48000;
    unsigned blockSize = 512;
    // Whether --rate / --block were given (with play they set the output's, which otherwise
    // follows the file and the output choice).
    bool rateGiven = false;
    bool blockGiven = false;
    bool help = false;
};

// What the command line asks for, or nothing with the reason in error. Accepts "--name value" and
// "--name=value" ("--component" takes its three codes as the next three words); -h and --help ask
// for the usage text.
std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& arguments, std::string& error);

// The usage text, ending in a newline.
std::string hostUsage();

} // namespace Orvanne::Mox
