/*
 * Walks a bundle's information dictionary down to its first declared audio component and turns the
 * three texts there into a description. Each level is checked before the next is read, and the
 * first that fails ends the walk through refuse, which logs the reason; only a bundle without the
 * extension entry ends it silently.
 */
#include "view/audiocomponententry.h"

#include "platform/nsarray.h"
#include "platform/nslog.h"

#include <string>

namespace Orvanne::Mox {
namespace {

// Returns the empty result itself, so that each failed check can log and leave in a single
// statement.
std::optional<platform::AudioComponentDescription> refuse(const platform::NSBundle& bundle, const std::string& why) {
    platform::NSLog("no audio unit from %@: %@", bundle.bundlePath(), why);
    return std::nullopt;
}

} // namespace

std::optional<platform::AudioComponentDescription> audioComponentOfBundle(const platform::NSBundle& bundle) {
    const platform::Value& entry = bundle.objectForInfoDictionaryKey("NSExtension");
    // An application's bundle declares no extension at all: nothing to create, nothing to report.
    if (entry.isNil()) return std::nullopt;
    const auto extension = entry.dictionary();
    if (!extension) return refuse(bundle, "its NSExtension entry is no dictionary");
    const auto attributes = extension->objectForKey("NSExtensionAttributes").dictionary();
    if (!attributes) return refuse(bundle, "NSExtension has no NSExtensionAttributes dictionary");
    const auto components = attributes->objectForKey("AudioComponents").array();
    if (!components) return refuse(bundle, "NSExtensionAttributes has no AudioComponents array");
    const auto component = components->firstObject().dictionary();
    if (!component) return refuse(bundle, "AudioComponents has no dictionary as its first element");

    // Value-initialised, so the flags and the mask, which the loop never touches, stay 0.
    platform::AudioComponentDescription description{};
    // Each key is paired with the address of the field it fills, so the loop writes straight into
    // the description.
    for (const auto& [key, code] : {std::pair{"type", &description.componentType},
                                    std::pair{"subtype", &description.componentSubType},
                                    std::pair{"manufacturer", &description.componentManufacturer}}) {
        const std::string* text = component->objectForKey(key).string();
        *code = text ? platform::UTGetOSTypeFromString(*text) : 0;
        // Zero stands for both failures, a value that is no string and a text that converts to no
        // code.
        if (*code == 0) return refuse(bundle, std::string("AudioComponents' first \"") + key +
                                                  "\" is no four-character code");
    }
    return description;
}

} // namespace Orvanne::Mox
