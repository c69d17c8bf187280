// UserPresetStore: the user presets of one audio unit, one property-list file each in a folder of
// the user's:
//
//     $XDG_DATA_HOME/<manufacturer>/<name>/Presets/<preset name>.aupreset
//     (XDG_DATA_HOME unset or empty: $HOME/.local/share)
//
// <manufacturer> and <name> are the two parts of the component's registered name ("Orvanne: Mox 3
// Effect"), or its manufacturer and subtype codes when it is not registered. A file holds the full
// state (type, subtype, manufacturer, version, name, the plug-in's blobs) plus "Preset Name" and
// "Preset Number", a negative number fixed when the preset was first saved: the first preset is
// -1, a new one gets the number below the lowest in use, and saving under an existing name
// replaces that preset and keeps its number.
//
// Names come from outside and never steer the path: '/', '%', '\', control characters and a
// leading '.' are written as %XX in the file name ("a/b" → "a%2Fb.aupreset", "..x" →
// "%2E.x.aupreset"); an empty name, one that is not UTF-8 text, holds a zero character or makes a
// file name longer than 255 bytes is refused. Files are written whole through a temporary file
// and a rename.
//
// A file that is no property list, lacks a field, holds a name that is not its file's, or
// belongs to another unit (type, subtype, manufacturer) is not listed; asked for by name it is
// refused with kAudioUnitErr_InvalidFile and an error that names the file and the fault.
//
// Thread rule: main-thread (the audio unit hands its calls there); the folder is read anew at each
// call, so a change of the environment counts from the next call.
#pragma once

#include "platform/auaudiounit.h"
#include "platform/audiocomponentdescription.h"
#include "platform/nsdictionary.h"
#include "platform/nserror.h"

#include <memory>
#include <optional>
#include <string>

namespace Orvanne::Mox {

class UserPresetStore {
public:
    static constexpr const char* presetNameKey = "Preset Name";
    static constexpr const char* presetNumberKey = "Preset Number";
    static constexpr const char* fileExtension = ".aupreset";

    // description: the unit whose presets these are; manufacturer and name: the folder's parts
    // (empty: the codes of description).
    UserPresetStore(const platform::AudioComponentDescription& description, std::string manufacturer,
                    std::string name);

    // The folder as the environment says now.
    std::string folder() const;
    // The file name of a preset name, or none (with *error) for a name that cannot be one.
    static std::optional<std::string> fileNameFor(const std::string& presetName, platform::NSError* error);

    // The presets of the files that pass the checks above, -1 first.
    platform::AUAudioUnitPresetArray list() const;
    // The full state saved under preset's name (without the two preset keys); null with *error
    // when there is no such preset or its file is refused.
    std::shared_ptr<platform::NSDictionary> stateFor(const platform::AUAudioUnitPreset& preset,
                                                      platform::NSError* error) const;
    // Saves state under preset's name, numbered as above, and gives preset that number; false with
    // *error when the name is refused or the file cannot be written (an earlier file stays whole).
    bool save(platform::AUAudioUnitPreset& preset, const platform::NSDictionary& state,
              platform::NSError* error) const;
    // Removes the preset of preset's name; false with *error when there is none.
    bool remove(const platform::AUAudioUnitPreset& preset, platform::NSError* error) const;

private:
    // A file's dictionary when it is a preset of this unit named as its file; else null,
    // with *problem saying why.
    std::shared_ptr<platform::NSDictionary> readFile(const std::string& path, const std::string& fileName,
                                                     std::string& problem) const;
    // The path of preset's file, or none (with *error) for a preset that cannot be a user preset.
    std::optional<std::string> pathFor(const platform::AUAudioUnitPreset& preset, platform::NSError* error) const;

    const platform::AudioComponentDescription description;
    const std::string manufacturerFolder;
    const std::string nameFolder;
};

} // namespace Orvanne::Mox
