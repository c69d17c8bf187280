// UnitOrigin: where a command-line host takes its audio unit from, as its command line says: the
// plug-in of a container bundle (--bundle, which becomes the process's main bundle, and then the
// only bundle searched for the plug-in; without it the bundle around the program), or a registered
// component of an installed audio-unit extension (--component <type> <subtype> <manufacturer>).
//
//     UnitOrigin origin(options.bundle, options.component);
//     if (!origin.open(error)) fail(error);   // once, before anything loads the plug-in
//     auto host = origin.makeHost(error);     // a new audio unit at each call
//
// Messages name the option at fault and what was searched, as mox3-host prints them.
#pragma once

#include "offlinehost/offlinehost.h"
#include "platform/audiocomponentdescription.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Orvanne::Mox {

class UnitOrigin {
public:
    // bundle: a container bundle's path, or empty; component: three four-character codes, or
    // empty for the bundle's plug-in; inProcess: a component's audio unit is made in this process
    // rather than in a process of its own (the default).
    UnitOrigin(std::string bundle, std::vector<std::string> component, bool inProcess = false);

    // Whether the audio unit comes from a registered component.
    bool usesComponent() const { return !codes.empty(); }
    // The component's description; OfflineHost's default one for the bundle's plug-in.
    platform::AudioComponentDescription description() const;

    // Makes the bundle the main bundle (when one was given: the plug-in is then searched in its
    // places only) and, for a component, registers the installed extensions. False with the message: a bundle that is no folder or no bundle.
    // [main-thread, once, before anything loads the plug-in]
    bool open(std::string& error);

    // What the audio units are made from, for a heading: the main bundle's path, or
    // 'component aufx Mx3e Orvn "Orvanne: Mox 3 Effect" from <extension bundle>, out of process'
    // (or ', in process'). [main-thread]
    std::string heading() const;

    // The executable file of the plug-in module this program loaded, for a heading; empty for a
    // component (its extension loads the module). [main-thread, after makeHost]
    std::string moduleFile() const;

    // A host over a new audio unit; null with the message (a plug-in that did not load, with the
    // places searched; a component that is not registered or could not be made). [main-thread,
    // after open]
    std::unique_ptr<OfflineHost> makeHost(std::string& error) const;

private:
    std::string bundle;
    std::vector<std::string> codes;
    bool inProcess = false;
};

// Four printable ASCII characters, as a component's codes are. [any-thread]
bool isFourCharacterCode(const std::string& text);

// The three codes after the option --component at arguments[at]; false with the message when
// fewer than three follow, when the option came with "=value" (inlineValue), or when one is no
// four-character code. [any-thread]
bool readComponentCodes(const std::vector<std::string>& arguments, std::size_t at, bool inlineValue,
                        std::vector<std::string>& codes, std::string& error);

// A command-line word read as an option: "--name=value" gives both, any other word only a name.
struct OptionWord {
    std::string name;
    std::optional<std::string> value;
};
OptionWord splitOptionWord(const std::string& word);

// Gives option its value from the next argument when it came without "=value" (at then moves past
// it); false with the message when there is none. [any-thread]
bool takeOptionValue(const std::vector<std::string>& arguments, std::size_t& at, OptionWord& option,
                     std::string& error);

} // namespace Orvanne::Mox
