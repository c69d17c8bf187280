/*
 * Reads one audio unit into a plain record of bus channels, parameter, preset and MIDI output
 * counts, and words that record as one phrase. profileOf asks the unit for everything once; the
 * predicates and summary then work on the stored fields alone. A list the unit doesn't give leaves
 * its count at 0.
 */
#include "unitprofile.h"

#include "platform/audiocomponentdescription.h"

#include <algorithm>

namespace Orvanne::Mox::Validation {
namespace {

// One entry per bus, in bus order. A missing bus or format still adds a 0, so an index here stays
// the bus's index.
std::vector<uint32> channelsOf(const std::shared_ptr<platform::AUAudioUnitBusArray>& buses) {
    std::vector<uint32> channels;
    const std::size_t count = buses ? buses->count() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto bus = buses->objectAtIndexedSubscript(i);
        const auto format = bus ? bus->format() : nullptr;
        channels.push_back(format ? format->channelCount() : 0);
    }
    return channels;
}

std::string counted(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Channels {2, 1} of kind "input" give "2 input buses (2 channels, 1 channel)"; an empty list
// gives "0 input buses" without parentheses.
std::string busesText(const std::vector<uint32>& channels, const std::string& kind) {
    std::string text = counted(channels.size(), kind + " bus", kind + " buses");
    if (channels.empty()) return text;
    text += " (";
    for (std::size_t i = 0; i < channels.size(); ++i)
        text += (i ? ", " : "") + counted(channels[i], "channel", "channels");
    return text + ")";
}

} // namespace

bool UnitProfile::hasAudioInput() const {
    return std::any_of(inputChannels.begin(), inputChannels.end(), [](uint32 channels) { return channels > 0; });
}

bool UnitProfile::hasAudioOutput() const {
    return std::any_of(outputChannels.begin(), outputChannels.end(), [](uint32 channels) { return channels > 0; });
}

std::string UnitProfile::summary() const {
    // The MIDI-only case comes first because such a unit may also have takesMIDI set, which would
    // otherwise word it as an instrument or effect.
    const std::string kind = sendsMIDIOnly() ? "a MIDI processor"
                             : takesMIDI     ? (hasAudioInput() ? "an effect that takes MIDI" : "an instrument")
                                             : "an effect";
    const std::string midi =
        midiOutputCount > 0 ? ", " + counted(midiOutputCount, "MIDI output", "MIDI outputs") : std::string();
    return kind + " with " + busesText(inputChannels, "input") + " and " + busesText(outputChannels, "output") + midi +
           ", " + counted(parameterCount, "parameter", "parameters") + " and " +
           counted(presetCount, "factory preset", "factory presets");
}

UnitProfile profileOf(platform::AUAudioUnit& unit) {
    UnitProfile profile;
    profile.description = unit.componentDescription();
    profile.inputChannels = channelsOf(unit.inputBusses());
    profile.outputChannels = channelsOf(unit.outputBusses());
    if (const auto tree = unit.parameterTree()) profile.parameterCount = tree->allParameters().size();
    if (const auto presets = unit.factoryPresets()) profile.presetCount = presets->size();
    const platform::OSType type = profile.description.componentType;
    // Needs description and inputChannels filled above: hasAudioInput reads the latter, and before
    // that would find no input and make every unit count as taking MIDI.
    profile.takesMIDI = type == platform::UTGetOSTypeFromString("aumu") ||
                        type == platform::UTGetOSTypeFromString("aumf") ||
                        type == platform::kAudioUnitType_MIDIProcessor || !profile.hasAudioInput();
    if (const auto names = unit.MIDIOutputNames()) profile.midiOutputCount = names->count();
    return profile;
}

} // namespace Orvanne::Mox::Validation
