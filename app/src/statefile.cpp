/*
 * Saves an audio unit's full state as an XML property list and loads it back, but only into a unit
 * with the same component codes. Both directions answer an empty optional on success and an
 * NSError otherwise. Loading changes the unit in its last step, so a refused file leaves it as it
 * was.
 */
#include "app/statefile.h"

#include "platform/nsdictionary.h"
#include "platform/nspropertylistserialization.h"

#include <cstdint>

namespace Orvanne::Mox {
namespace {

using platform::NSError;

NSError stateError(std::int64_t code, const std::string& path, const std::string& why) {
    return NSError::errorWithDescription(StateFileErrorDomain, code, "The file \"" + path + "\" " + why);
}

// Whether value is a number equal to code (as a state's codes are written: unsigned 32-bit).
bool holdsCode(const platform::Value& value, std::uint32_t code) {
    // The code is widened, not the value narrowed: 0xFFFFFFFF compares as 4294967295, never as -1.
    return value.type() == platform::Value::Type::integer && value.integerValue() == static_cast<std::int64_t>(code);
}

} // namespace

std::optional<NSError> saveFullState(platform::AUAudioUnit& unit, const std::string& path) {
    const auto state = unit.fullState();
    if (!state)
        return NSError::errorWithDescription(StateFileErrorDomain, StateFileNoStateError,
                                             "The audio unit gave no state to save.");
    NSError error;
    if (!platform::NSPropertyListSerialization::writePropertyList(state, path, platform::NSPropertyListFormat::xml,
                                                                   &error))
        return error;
    return std::nullopt;
}

std::optional<NSError> loadFullState(platform::AUAudioUnit& unit, const std::string& path) {
    NSError error;
    const platform::Value plist = platform::NSPropertyListSerialization::propertyListWithContentsOfFile(path, &error);
    if (plist.isNil()) return error;
    // A property list may have an array or a string at its root; only a dictionary can be a state.
    const auto state = plist.dictionary();
    if (!state) return stateError(StateFileNotAStateError, path, "holds no audio unit state.");
    const auto& description = unit.componentDescription();
    // One differing code is enough to refuse the file, and this has to be settled before
    // setFullState.
    if (!holdsCode(state->objectForKey(platform::kAUPresetTypeKey), description.componentType) ||
        !holdsCode(state->objectForKey(platform::kAUPresetSubtypeKey), description.componentSubType) ||
        !holdsCode(state->objectForKey(platform::kAUPresetManufacturerKey), description.componentManufacturer))
        return stateError(StateFileOtherAudioUnitError, path, "was saved from another audio unit.");
    unit.setFullState(state);
    return std::nullopt;
}

} // namespace Orvanne::Mox
