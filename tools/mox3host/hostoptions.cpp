#include "hostoptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace Orvanne::Mox {
namespace {

// Bounds that keep a render small enough for memory and meaningful for the plug-in.
constexpr double maxSeconds = 600;
constexpr double minRate = 8000;
constexpr double maxRate = 384000;
constexpr unsigned maxBlock = 8192;

// Four printable ASCII characters, as a component's codes are.
bool isFourCharacterCode(const std::string& text) {
    return text.size() == 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

} // namespace

std::string hostUsage() {
    return "usage: mox3-host [--bundle <container.app>] [--editor] [--seconds <s>] [--rate <hz>] [--block <frames>]\n"
           "       mox3-host --component <type> <subtype> <manufacturer> [--editor] [--seconds <s>] [--rate <hz>]\n"
           "                 [--block <frames>]\n"
           "       mox3-host --list\n"
           "\n"
           "Loads the plug-in packaged in the container bundle (or, with --component, instantiates an installed\n"
           "audio-unit extension's component), prints the audio unit as a host sees it (buses, channel\n"
           "capabilities, parameters, presets, latency, tail time, MPE), then renders a test signal through it\n"
           "and prints input and output levels.\n"
           "\n"
           "  --bundle <path>    container bundle whose plug-in to load (default: the bundle around\n"
           "                     this program); its PlugIns folder is searched for extensions too\n"
           "  --component <type> <subtype> <manufacturer>\n"
           "                     the registered component to instantiate, four characters each\n"
           "                     (e.g. aufx Mx3e Orvn)\n"
           "  --list             registers the installed extensions and lists every registered component\n"
           "  --editor           shows the plug-in's editor in a window (X11) and plays the test signal\n"
           "                     through the unit in real time until the window is closed (or --seconds)\n"
           "  --seconds <s>      length of the test render, above 0 and up to 600 (default 2)\n"
           "  --rate <hz>        sample rate, 8000 to 384000 (default 48000)\n"
           "  --block <frames>   frames per render call, 1 to 8192 (default 512)\n"
           "  -h, --help         this text\n"
           "\n"
           "Extensions (<name>.appex) are searched in the bundle's PlugIns folder, in the folders of\n"
           "AUV3_EXTENSION_PATH (colon-separated), in ~/.auv3, /usr/local/lib/auv3 and /usr/lib/auv3.\n";
}

std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& arguments, std::string& error) {
    HostOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (name == "-h" || name == "--help") {
            options.help = true;
            continue;
        }
        if (name == "--list" || name == "--editor") {
            if (value) {
                error = "option " + name + " takes no value";
                return std::nullopt;
            }
            (name == "--list" ? options.list : options.editor) = true;
            continue;
        }
        if (name == "--component") {
            if (value || arguments.size() - i - 1 < 3) {
                error = "option --component needs three codes: <type> <subtype> <manufacturer>";
                return std::nullopt;
            }
            options.component.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     arguments.begin() + static_cast<std::ptrdiff_t>(i) + 4);
            i += 3;
            for (const std::string& code : options.component) {
                if (!isFourCharacterCode(code)) {
                    error = "--component: '" + code + "' is not a four-character code";
                    return std::nullopt;
                }
            }
            continue;
        }
        if (name != "--bundle" && name != "--seconds" && name != "--rate" && name != "--block") {
            error = "unknown option '" + arguments[i] + "'";
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                error = "option " + name + " needs a value";
                return std::nullopt;
            }
            value = arguments[++i];
        }
        if (name == "--bundle") {
            if (value->empty()) {
                error = "option --bundle needs a path";
                return std::nullopt;
            }
            options.bundle = *value;
            continue;
        }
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
            options.secondsGiven = true;
        } else if (name == "--rate") {
            if (!(number >= minRate && number <= maxRate)) {
                error = "--rate must be between 8000 and 384000, not " + *value;
                return std::nullopt;
            }
            options.sampleRate = number;
        } else {
            if (!(number >= 1 && number <= maxBlock && number == std::floor(number))) {
                error = "--block must be a whole number of frames from 1 to 8192, not " + *value;
                return std::nullopt;
            }
            options.blockSize = static_cast<unsigned>(number);
        }
    }
    if (options.list && (!options.component.empty() || options.editor)) {
        error = options.editor ? "--list and --editor exclude each other" : "--list and --component exclude each other";
        return std::nullopt;
    }
    return options;
}

} // namespace Orvanne::Mox
