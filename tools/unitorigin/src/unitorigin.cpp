/*
 * Turns the words of a command line into a source of audio units and makes hosts over them. The
 * free functions parse and check the words; a UnitOrigin keeps the result and decides between
 * bundle and component by whether it holds codes. Its open changes process-wide state, the main
 * bundle and the extension registrations, which heading and makeHost read later, so it has to run
 * before them.
 */
#include "unitorigin/unitorigin.h"

#include "platform/audiocomponentregistry.h"
#include "platform/audiounitextensions.h"
#include "platform/nsbundle.h"
#include "wrapper/moxbundle.h"

#include <algorithm>
#include <filesystem>

namespace Orvanne::Mox {

UnitOrigin::UnitOrigin(std::string bundle, std::vector<std::string> component, bool inProcess)
    : bundle(std::move(bundle)), codes(std::move(component)), inProcess(inProcess) {}

platform::AudioComponentDescription UnitOrigin::description() const {
    if (!usesComponent()) return OfflineHost::defaultDescription();
    // Reads three elements without a size check: a non-empty component list must hold all three
    // codes, as readComponentCodes ensures. The two zeros are the flags and the flags mask.
    return {platform::UTGetOSTypeFromString(codes[0]), platform::UTGetOSTypeFromString(codes[1]),
            platform::UTGetOSTypeFromString(codes[2]), 0, 0};
}

bool UnitOrigin::open(std::string& error) {
    if (!bundle.empty()) {
        // The plug-in of this bundle and no other: never one packaged around this program.
        MOXBundle::setSearchesCodeBundle(false);
        std::error_code ignored;
        // With an error code, absolute reports failure by an empty path instead of throwing, and
        // the folder test below then refuses it. The messages quote the option as it was typed,
        // not this normalised path.
        const std::string path = std::filesystem::absolute(bundle, ignored).lexically_normal().string();
        if (!std::filesystem::is_directory(path, ignored)) {
            error = "--bundle " + bundle + ": no such folder";
            return false;
        }
        auto opened = platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(path));
        if (!opened) {
            error = "--bundle " + bundle + ": not a bundle (it has no Contents folder); " + pluginSearchText(path);
            return false;
        }
        platform::NSBundle::setMainBundle(std::move(opened));
    }
    if (usesComponent()) platform::AudioUnitExtensions::shared().registerInstalledExtensions();
    return true;
}

std::string UnitOrigin::heading() const {
    if (!usesComponent()) return platform::NSBundle::mainBundle()->bundlePath();
    const platform::AudioComponentDescription component = description();
    std::string text = "component " + codes[0] + " " + codes[1] + " " + codes[2];
    if (const auto info = platform::AudioComponentRegistry::shared().componentWithIdentity(component))
        text += " \"" + info->name + "\"";
    // Without a recorded origin the heading ends after the codes and the name, if any. Otherwise
    // "out of process" needs both: inProcess not asked for, and an origin that is itself out of
    // process.
    if (const auto origin = platform::AudioUnitExtensions::shared().componentOrigin(component)) {
        text += " from " + origin->bundlePath;
        text += inProcess || !origin->outOfProcess ? ", in process" : ", out of process";
    }
    return text;
}

std::string UnitOrigin::moduleFile() const {
    if (usesComponent()) return "";
    return MOXBundle::shared().loadedModule();
}

std::unique_ptr<OfflineHost> UnitOrigin::makeHost(std::string& error) const {
    if (!usesComponent()) return OfflineHost::create(error);
    auto host = OfflineHost::instantiate(description(),
                                         inProcess ? platform::kAudioComponentInstantiation_LoadInProcess
                                                   : platform::kAudioComponentInstantiation_LoadOutOfProcess,
                                         error);
    if (!host)
        error = "--component " + codes[0] + " " + codes[1] + " " + codes[2] + ": " + error +
                "; mox3-host --list shows what is registered";
    return host;
}

bool isFourCharacterCode(const std::string& text) {
    // Space to tilde pass. A byte above 0x7F fails whether char is signed (negative, below 0x20)
    // or unsigned.
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool readComponentCodes(const std::vector<std::string>& arguments, std::size_t at, bool inlineValue,
                        std::vector<std::string>& codes, std::string& error) {
    // The subtraction is unsigned, so at must index an existing argument. With 5 arguments and at
    // 1, 5 - 1 - 1 leaves 3, just enough, and elements 2 to 4 are copied.
    if (inlineValue || arguments.size() - at - 1 < 3) {
        error = "option --component needs three codes: <type> <subtype> <manufacturer>";
        return false;
    }
    codes.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                 arguments.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    // The codes are already stored when one is refused, so the caller must go by the return value.
    for (const std::string& code : codes) {
        if (!isFourCharacterCode(code)) {
            error = "--component: '" + code + "' is not a four-character code";
            return false;
        }
    }
    return true;
}

OptionWord splitOptionWord(const std::string& word) {
    // Splits at the first equals sign: "--a=b=c" gives "--a" and "b=c", and "--a=" an empty value,
    // which still counts as given. "a=b" stays whole.
    if (const auto equals = word.find('='); word.rfind("--", 0) == 0 && equals != std::string::npos)
        return {word.substr(0, equals), word.substr(equals + 1)};
    return {word, std::nullopt};
}

bool takeOptionValue(const std::vector<std::string>& arguments, std::size_t& at, OptionWord& option,
                     std::string& error) {
    if (option.value) return true;
    if (at + 1 >= arguments.size()) {
        error = "option " + option.name + " needs a value";
        return false;
    }
    // Steps first, then reads, so at ends on the value and the caller's loop goes on behind it.
    // The word is taken even when it starts with "--".
    option.value = arguments[++at];
    return true;
}

} // namespace Orvanne::Mox
