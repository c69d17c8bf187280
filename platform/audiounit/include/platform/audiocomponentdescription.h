// AudioComponentDescription: what identifies an audio unit (type, subtype, manufacturer as
// four-character codes), UTGetOSTypeFromString, which makes such a code from its text, and
// UTCreateStringForOSType, which gives the text back.
#pragma once

#include "platform/audiotypes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

struct AudioComponentDescription {
    OSType componentType = 0;
    OSType componentSubType = 0;
    OSType componentManufacturer = 0;
    std::uint32_t componentFlags = 0;
    std::uint32_t componentFlagsMask = 0;

    friend bool operator==(const AudioComponentDescription&, const AudioComponentDescription&) = default;
};
static_assert(sizeof(AudioComponentDescription) == 20);
static_assert(offsetof(AudioComponentDescription, componentSubType) == 4);
static_assert(offsetof(AudioComponentDescription, componentManufacturer) == 8);
static_assert(offsetof(AudioComponentDescription, componentFlags) == 12);
static_assert(offsetof(AudioComponentDescription, componentFlagsMask) == 16);

// The component type of an audio unit that takes and sends MIDI only ("aumi").
inline constexpr OSType kAudioUnitType_MIDIProcessor = 0x61756D69;

// The code of a four-character text, first character in the highest byte: "aumu" is 0x61756D75.
// A text that is not exactly four ASCII characters gives 0. [any-thread]
OSType UTGetOSTypeFromString(std::string_view text);

// The four characters of code, first the highest byte: 0x61756D75 is "aumu". A byte that is no
// printable ASCII character shows as '?'. [any-thread]
std::string UTCreateStringForOSType(OSType code);

} // namespace platform
