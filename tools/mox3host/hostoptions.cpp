/*
 * Turns the command line's words into HostOptions or into one error text, and holds the usage
 * text. A single loop takes the words in order and checks each value as it is read: flags first,
 * then --component with its three codes, then the options with one value. Rules that link several
 * options are tested after the loop, so they hold whatever the order of the words. The first error
 * found ends the parsing with an empty result.
 */
#include "hostoptions.h"

#include "platform/audiooutputchoice.h"
#include "unitorigin/unitorigin.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace Orvanne::Mox {
namespace {

// Bounds that keep a render small enough for memory and meaningful for the plug-in.
constexpr double maxSeconds = 600;
// The usage text and the error messages spell out these bounds as plain digits, so a change here
// has to be repeated there.
constexpr double minRate = 8000;
constexpr double maxRate = 384000;
constexpr unsigned maxBlock = 8192;
constexpr unsigned maxOutputBlock = 4096; // an audio output's largest block

// Accepts a text only if strtod uses all of it: "48000" passes, while "48000hz" leaves end at the
// h and fails. Whatever else strtod reads passes too, so "1e3" is 1000. After a failure value may
// have changed and must not be used.
bool parseNumber(const std::string& text, double& value) {
    // With an empty text strtod would use nothing, and end would still equal the text's end.
    if (text.empty()) return false;
    // strtod reports an overflow through errno but does not clear it on success, so an older error
    // would make a good number fail.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", which isfinite refuses.
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

} // namespace

std::string hostUsage() {
    return "usage: mox3-host [--bundle <container.app>] [--editor] [--seconds <s>] [--rate <hz>] [--block <frames>]\n"
           "       mox3-host --component <type> <subtype> <manufacturer> [--in-process] [--editor] [--seconds <s>]\n"
           "                 [--rate <hz>] [--block <frames>]\n"
           "       mox3-host [--bundle <container.app> | --component <type> <subtype> <manufacturer>]\n"
           "                 --play <audio file> [--output default|null|device:<name>|file:<path>] [--seconds <s>]\n"
           "                 [--rate <hz>] [--block <frames>]\n"
           "       mox3-host --list\n"
           "\n"
           "Loads the plug-in packaged in the container bundle (or, with --component, instantiates an installed\n"
           "audio-unit extension's component), prints the audio unit as a host sees it (buses, channel\n"
           "capabilities, parameters, presets, latency, tail time, MPE), then renders a test signal through it\n"
           "and prints input and output levels; or, with --play, plays an audio file through it.\n"
           "\n"
           "  --bundle <path>    container bundle whose plug-in to load (default: the bundle around\n"
           "                     this program); its PlugIns folder is searched for extensions too\n"
           "  --component <type> <subtype> <manufacturer>\n"
           "                     the registered component to instantiate, four characters each\n"
           "                     (e.g. aufx Mx3e Orvn), in a process of its own\n"
           "  --in-process       with --component: loads the extension into this process instead (a\n"
           "                     crash or hang of the plug-in then ends this program too); --editor does\n"
           "                     so by itself\n"
           "  --list             registers the installed extensions and lists every registered component\n"
           "  --editor           shows the plug-in's editor in a window (X11) and plays the test signal\n"
           "                     through the unit in real time until the window is closed (or --seconds)\n"
           "  --play <file>      plays the audio file (aac, aif, aiff, caf, m4a, mp3, wav) through the unit\n"
           "                     in an endless loop to the audio output, as the container application\n"
           "                     does, until Ctrl+C (or --seconds); the plug-in must be an effect\n"
           "  --output <where>   with --play: default (the default sound device, or the null device when\n"
           "                     there is none), device:<name> (the sound device of that name),\n"
           "                     null (a silent device that keeps real time) or\n"
           "                     file:<path> (renders offline into a file of the type its extension names,\n"
           "                     as fast as the machine allows: --seconds long, one pass by default);\n"
           "                     without it, MOX3_AUDIO_OUTPUT chooses the same way (default: default)\n"
           "  --seconds <s>      length of the test render or of the playing, above 0 and up to 600\n"
           "                     (default 2)\n"
           "  --rate <hz>        sample rate, 8000 to 384000 (default 48000; with --play: the file's)\n"
           "  --block <frames>   frames per render call, 1 to 8192 (default 512; with --play up to 4096)\n"
           "  -h, --help         this text\n"
           "\n"
           "Extensions (<name>.appex) are searched in the bundle's PlugIns folder, in the folders of\n"
           "AUV3_EXTENSION_PATH (colon-separated), in ~/.auv3, /usr/local/lib/auv3 and /usr/lib/auv3.\n";
}

std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& arguments, std::string& error) {
    HostOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        OptionWord option = splitOptionWord(arguments[i]);
        // Both names refer into option, so what takeOptionValue puts there further down is seen
        // through them.
        const std::string& name = option.name;
        std::optional<std::string>& value = option.value;
        if (name == "-h" || name == "--help") {
            // The parsing goes on, so a wrong word after --help is still an error.
            options.help = true;
            continue;
        }
        // The choice of the field below ends in a catch-all: a flag added to this test alone would
        // set inProcess.
        if (name == "--list" || name == "--editor" || name == "--in-process") {
            if (value) {
                error = "option " + name + " takes no value";
                return std::nullopt;
            }
            (name == "--list" ? options.list : name == "--editor" ? options.editor : options.inProcess) = true;
            continue;
        }
        if (name == "--component") {
            if (!readComponentCodes(arguments, i, value.has_value(), options.component, error)) return std::nullopt;
            // Skips the three codes; the loop's own increment then moves to the word after them.
            // With --component at index 0, i becomes 3 and then 4.
            i += 3;
            continue;
        }
        // Unknown names are refused before a value is asked for, so the message names the wrong
        // word and not a missing value. The test also lets the last else branch below stand for
        // --block: a new option with a value needs a branch of its own.
        if (name != "--bundle" && name != "--play" && name != "--output" && name != "--seconds" && name != "--rate" &&
            name != "--block") {
            error = "unknown option '" + arguments[i] + "'";
            return std::nullopt;
        }
        if (!takeOptionValue(arguments, i, option, error)) return std::nullopt;
        if (name == "--bundle") {
            if (value->empty()) {
                error = "option --bundle needs a path";
                return std::nullopt;
            }
            options.bundle = *value;
            continue;
        }
        if (name == "--play") {
            // The checks after the loop take an empty play to mean that --play was not given, so
            // an empty name must not get through.
            if (value->empty()) {
                error = "option --play needs an audio file";
                return std::nullopt;
            }
            options.play = *value;
            continue;
        }
        if (name == "--output") {
            std::string reason;
            // This is a check alone: the choice it returns is dropped and options keep the text.
            if (!platform::AudioOutputChoice::fromText(*value, reason)) {
                error = "--output: " + reason;
                return std::nullopt;
            }
            options.output = *value;
            continue;
        }
        // What arrives here is --seconds, --rate or --block, and all three take a number.
        double number = 0;
        if (!parseNumber(*value, number)) {
            error = "option " + name + " needs a number, not '" + *value + "'";
            return std::nullopt;
        }
        if (name == "--seconds") {
            if (!(number > 0 && number <= maxSeconds)) {
                error = "--seconds must be above 0 and at most 600, not " + *value;
                return std::nullopt;
            }
            options.seconds = number;
            // The flag tells a typed value from the default: runEditorSession plays without an end
            // unless it is set, whatever seconds holds.
            options.secondsGiven = true;
        } else if (name == "--rate") {
            if (!(number >= minRate && number <= maxRate)) {
                error = "--rate must be between 8000 and 384000, not " + *value;
                return std::nullopt;
            }
            options.sampleRate = number;
            options.rateGiven = true;
        } else {
            // The number is still a double here, so comparing it with its floor is what refuses
            // 512.5. Once the range is checked too, the conversion to unsigned is exact.
            if (!(number >= 1 && number <= maxBlock && number == std::floor(number))) {
                error = "--block must be a whole number of frames from 1 to 8192, not " + *value;
                return std::nullopt;
            }
            options.blockSize = static_cast<unsigned>(number);
            options.blockGiven = true;
        }
    }
    if (!options.play.empty() && (options.list || options.editor)) {
        error = options.list ? "--list and --play exclude each other" : "--editor and --play exclude each other";
        return std::nullopt;
    }
    if (!options.output.empty() && options.play.empty()) {
        error = "--output goes with --play";
        return std::nullopt;
    }
    // This bound depends on --play, which may come after --block, so it has to wait until the loop
    // is done: a block of 8192 passes there and is refused here only when a file is to be played.
    // The default size is covered as well.
    if (!options.play.empty() && options.blockSize > maxOutputBlock) {
        error = "--block with --play must be at most 4096 frames, not " + std::to_string(options.blockSize);
        return std::nullopt;
    }
    // Two rules share this test. When both are broken, as with --in-process and --play but no
    // --component, the message names the missing component.
    if (options.inProcess && (options.component.empty() || !options.play.empty())) {
        error = options.component.empty() ? "--in-process goes with --component"
                                          : "--in-process and --play exclude each other (playing loads out of process)";
        return std::nullopt;
    }
    // --list with --play was already refused above, so two combinations remain; if both occur, the
    // message is the one about --editor.
    if (options.list && (!options.component.empty() || options.editor)) {
        error = options.editor ? "--list and --editor exclude each other" : "--list and --component exclude each other";
        return std::nullopt;
    }
    return options;
}

} // namespace Orvanne::Mox
