// The audio-unit part of an extension's information dictionary, checked key by key.
#pragma once

#include "platform/audiocomponentregistry.h"
#include "platform/nsdictionary.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ExtensionInfo {
    std::string principalClass;
    // The program the runtime starts for an instance out of process (a plain file name in
    // Contents/x86_64-linux/); empty when the extension has none and runs in process only.
    std::string program;
    std::vector<AudioComponentInfo> components;
};

// The extension's principal class and components. Nothing when info is not that of an audio-unit
// extension: problem then names the first key that is missing or wrong (keys are written as a
// path, "NSExtension.NSExtensionAttributes.AudioComponents[0].type"), or is empty for a
// well-formed extension of another extension point. [any-thread]
std::optional<ExtensionInfo> readExtensionInfo(const NSDictionary& info, std::string& problem);

// text in double quotes, as messages name a key's value. [any-thread]
inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace platform
