// The audio component an extension bundle declares in its information dictionary:
//
//     NSExtension → NSExtensionAttributes → AudioComponents → element 0 →
//         { type: "aufx", subtype: "mox3", manufacturer: "Orvn", ... }
//
// The three texts are four-character codes; the description's flags and flags mask are 0.
#pragma once

#include "platform/audiocomponentdescription.h"
#include "platform/nsbundle.h"

#include <optional>

namespace Orvanne::Mox {

// The description of element 0. Nullopt, quietly, when the bundle declares no extension (no
// "NSExtension": an application's bundle); nullopt with one log line saying what is missing or
// malformed when any other level is absent or of another type, or a code is not four ASCII
// characters.
// [any-thread]
std::optional<platform::AudioComponentDescription> audioComponentOfBundle(const platform::NSBundle& bundle);

} // namespace Orvanne::Mox
