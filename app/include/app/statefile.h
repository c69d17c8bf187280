// Saving an audio unit's full state to a file of the user's choice, and loading it back: a
// property list (XML) holding the dictionary the unit's fullState gives.
//
// A file is loaded only when it is whole and was saved from the same kind of audio unit (its
// "type", "subtype" and "manufacturer" codes are the unit's): a damaged, foreign or unrelated file
// is refused with an error that names it and says why, and the unit's state is not touched.
#pragma once

#include "platform/auaudiounit.h"
#include "platform/nserror.h"

#include <optional>
#include <string>

namespace Orvanne::Mox {

// Errors of the state files' own (the reading and writing errors are the property lists').
inline constexpr const char* StateFileErrorDomain = "Orvanne.StateFile";
inline constexpr std::int64_t StateFileNotAStateError = 1;
inline constexpr std::int64_t StateFileOtherAudioUnitError = 2;
inline constexpr std::int64_t StateFileNoStateError = 3;

// [main-thread] Writes unit's full state to path (replacing a file there only once the new one is
// whole); an error when the unit gives no state or the file cannot be written.
std::optional<platform::NSError> saveFullState(platform::AUAudioUnit& unit, const std::string& path);

// [main-thread] Reads the state at path and gives it to unit; an error, the unit untouched, when
// the file cannot be read, holds no state dictionary, or was saved from another audio unit.
std::optional<platform::NSError> loadFullState(platform::AUAudioUnit& unit, const std::string& path);

} // namespace Orvanne::Mox
