// UserPresetStore: user presets as property-list files in the user's data folder.
#include "wrapper/userpresetstore.h"

#include "platform/nspropertylistserialization.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace Orvanne::Mox {
namespace {

namespace fs = std::filesystem;
using platform::NSError;

// Longest file name the file systems here take, in bytes.
constexpr std::size_t longestFileName = 255;

// A null error means that the caller wants no details; the text is then dropped.
void fail(NSError* error, std::string domain, std::int64_t code, std::string description) {
    if (error) *error = NSError::errorWithDescription(std::move(domain), code, std::move(description));
}

void refuse(NSError* error, platform::OSStatus status, std::string description) {
    fail(error, platform::NSOSStatusErrorDomain, status, std::move(description));
}

// A name as one path component that names nothing else: no separator, no leading dot, nothing
// that a terminal or the escape itself would misread.
std::string encodeComponent(const std::string& text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed the bytes of UTF-8 sequences would be negative,
        // fall below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(text[i]);
        // Escaping the percent sign itself keeps different names apart: "a/b" becomes "a%2Fb",
        // while a literal "a%2Fb" becomes "a%252Fb". A dot matters only in first place, so ".x"
        // becomes "%2Ex" and "x.y" stays.
        const bool escape = byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\' || byte == '%' ||
                            (i == 0 && byte == '.');
        if (!escape) {
            encoded += static_cast<char>(byte);
            continue;
        }
        // Room for the percent sign, two hex digits and the closing zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", byte);
        encoded += hex;
    }
    return encoded;
}

// The folder part of a name, or the code's text when the name is empty.
std::string folderPart(const std::string& name, platform::OSType code) {
    // The fallback text goes through the same check and escape as a given name, since a four-byte
    // code can hold any bytes.
    const std::string part = name.empty() ? platform::UTCreateStringForOSType(code) : name;
    return encodeComponent(platform::NSPropertyListSerialization::isPropertyListText(part) ? part : "unnamed");
}

bool sameCode(const platform::NSDictionary& state, const char* key, platform::OSType code) {
    const platform::Value& value = state.objectForKey(key);
    // The comparison is made in 64 bits, so a stored integer beyond 32 bits cannot match by losing
    // its upper half.
    return value.type() == platform::Value::Type::integer && value.integerValue() == static_cast<std::int64_t>(code);
}

} // namespace

// Both folder names are settled here once; an empty manufacturer or name falls back to its own
// code from the description.
UserPresetStore::UserPresetStore(const platform::AudioComponentDescription& componentDescription,
                                 std::string manufacturer, std::string name)
    : description(componentDescription),
      manufacturerFolder(folderPart(manufacturer, componentDescription.componentManufacturer)),
      nameFolder(folderPart(name, componentDescription.componentSubType)) {}

std::string UserPresetStore::folder() const {
    fs::path base;
    // A variable that is set but empty counts as unset, so the choice moves on to the home folder
    // and at last to the temporary one.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) base = data;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".local" / "share";
    else base = fs::temp_directory_path();
    return (base / manufacturerFolder / nameFolder / "Presets").string();
}

// Maps a preset name to its file name, or gives nothing and fills error. A name that passes is
// known to be present and not empty, which lets callers dereference preset.name() afterwards.
std::optional<std::string> UserPresetStore::fileNameFor(const std::string& presetName, NSError* error) {
    if (presetName.empty()) {
        refuse(error, platform::kAudioUnitErr_InvalidPropertyValue, "a user preset needs a name");
        return std::nullopt;
    }
    if (!platform::NSPropertyListSerialization::isPropertyListText(presetName)) {
        refuse(error, platform::kAudioUnitErr_InvalidPropertyValue,
               "the preset name is not UTF-8 text without zero characters");
        return std::nullopt;
    }
    std::string fileName = encodeComponent(presetName) + fileExtension;
    // Measured after escaping and with the extension, as escapes triple a byte: 100 slashes alone
    // make 300 bytes and are refused.
    if (fileName.size() > longestFileName) {
        refuse(error, platform::kAudioUnitErr_InvalidPropertyValue, "the preset name is too long for a file name");
        return std::nullopt;
    }
    return fileName;
}

std::optional<std::string> UserPresetStore::pathFor(const platform::AUAudioUnitPreset& preset, NSError* error) const {
    // User presets have negative numbers. Beyond this sign test the number plays no part in
    // finding the file; the name alone decides.
    if (preset.number() >= 0) {
        refuse(error, platform::kAudioUnitErr_InvalidPropertyValue,
               "preset " + std::to_string(preset.number()) + " is a factory preset, not a user preset");
        return std::nullopt;
    }
    // A missing name is turned into an empty one, which fileNameFor refuses.
    const auto fileName = fileNameFor(preset.name().value_or(std::string()), error);
    if (!fileName) return std::nullopt;
    return (fs::path(folder()) / *fileName).string();
}

// Loads one preset file and checks it before list or stateFor may use it. On failure it returns
// null and puts the reason in problem, worded to follow "it is refused:"; on success problem is
// left alone.
std::shared_ptr<platform::NSDictionary> UserPresetStore::readFile(const std::string& path,
                                                                  const std::string& fileName,
                                                                  std::string& problem) const {
    NSError readError;
    const platform::Value contents = platform::NSPropertyListSerialization::propertyListWithContentsOfFile(path, &readError);
    const auto state = contents.dictionary();
    if (!state) {
        problem = contents.isNil() ? readError.localizedDescription() : "it holds no dictionary";
        return nullptr;
    }
    // This pointer refers to a string held by state, so it is used only while state is alive.
    const std::string* name = state->objectForKey(presetNameKey).string();
    const platform::Value& number = state->objectForKey(presetNumberKey);
    if (!name || number.type() != platform::Value::Type::integer || number.integerValue() >= 0) {
        problem = "it lacks a preset name or a negative preset number";
        return nullptr;
    }
    // Ensures that pathFor leads from the listed name back to this very file. A name that
    // fileNameFor refuses yields nothing, which also differs from the file name and is rejected
    // here.
    if (fileNameFor(*name, nullptr) != fileName) {
        problem = "its preset name is not the one of its file name";
        return nullptr;
    }
    // All three codes must match, because folder names come from texts that two audio units could
    // share.
    if (!sameCode(*state, platform::kAUPresetTypeKey, description.componentType) ||
        !sameCode(*state, platform::kAUPresetSubtypeKey, description.componentSubType) ||
        !sameCode(*state, platform::kAUPresetManufacturerKey, description.componentManufacturer)) {
        problem = "it belongs to another audio unit";
        return nullptr;
    }
    const auto processorState = state->objectForKey("Processor State").data();
    if (!processorState || processorState->length() == 0) {
        problem = "it holds no processor state";
        return nullptr;
    }
    return state;
}

platform::AUAudioUnitPresetArray UserPresetStore::list() const {
    platform::AUAudioUnitPresetArray presets;
    // With an error code instead of exceptions, a folder that does not exist yet simply gives an
    // empty list. An error while stepping ends the loop with the presets found so far.
    std::error_code failed;
    for (fs::directory_iterator entry(folder(), failed), end; !failed && entry != end; entry.increment(failed)) {
        const fs::path& path = entry->path();
        // An entry whose type cannot be read is skipped; the following increment sets the error
        // code anew, so the loop goes on.
        if (path.extension() != fileExtension || !entry->is_regular_file(failed)) continue;
        std::string problem;
        const auto state = readFile(path.string(), path.filename().string(), problem);
        // One bad file does not spoil the list: it is left out and its reason is discarded.
        if (!state) continue;
        auto preset = platform::AUAudioUnitPreset::preset();
        // readFile has already made sure that the number is a negative integer and the name is a
        // string.
        preset->setNumber(state->objectForKey(presetNumberKey).integerValue());
        preset->setName(*state->objectForKey(presetNameKey).string());
        presets.push_back(std::move(preset));
    }
    // -1 first; two files claiming one number (a copied file) in name order.
    std::sort(presets.begin(), presets.end(), [](const auto& left, const auto& right) {
        // Descending order, so -1, -2, -3 appear in the order in which the numbers are handed out.
        if (left->number() != right->number()) return left->number() > right->number();
        return *left->name() < *right->name();
    });
    return presets;
}

std::shared_ptr<platform::NSDictionary> UserPresetStore::stateFor(const platform::AUAudioUnitPreset& preset,
                                                                   NSError* error) const {
    const auto path = pathFor(preset, error);
    if (!path) return nullptr;
    std::error_code failed;
    // Tested ahead of readFile so that an absent preset is reported as no such file, not as an
    // invalid one.
    if (!fs::is_regular_file(*path, failed)) {
        fail(error, platform::NSCocoaErrorDomain, platform::NSFileReadNoSuchFileError,
             "there is no user preset \"" + *preset.name() + "\" (" + *path + ")");
        return nullptr;
    }
    std::string problem;
    const auto stored = readFile(*path, fs::path(*path).filename().string(), problem);
    if (!stored) {
        refuse(error, platform::kAudioUnitErr_InvalidFile, "the user preset file " + *path + " is refused: " + problem);
        return nullptr;
    }
    // Builds a separate dictionary without the name and number that save added, leaving the rest
    // of the stored state.
    auto state = platform::NSMutableDictionary::dictionary();
    state->addEntriesFromDictionary(*stored);
    state->removeObjectForKey(presetNameKey);
    state->removeObjectForKey(presetNumberKey);
    return state;
}

bool UserPresetStore::save(platform::AUAudioUnitPreset& preset, const platform::NSDictionary& state,
                           NSError* error) const {
    // The number is the store's to give: the name alone says which preset this is.
    const auto fileName = fileNameFor(preset.name().value_or(std::string()), error);
    if (!fileName) return false;
    const fs::path path = fs::path(folder()) / *fileName;

    // Taken before writing, to learn which numbers are in use; files that readFile rejects do not
    // count.
    const platform::AUAudioUnitPresetArray listed = list();
    const auto same = std::find_if(listed.begin(), listed.end(),
                                   [&preset](const auto& other) { return *other->name() == *preset.name(); });
    // Saving under a listed name keeps that preset's number. A new name gets one below the lowest:
    // with -1, -2 and -5 listed it becomes -6, so gaps are not refilled, and with none listed it
    // is -1.
    std::int64_t number = -1;
    if (same != listed.end()) number = (*same)->number();
    else
        for (const auto& other : listed) number = std::min(number, other->number() - 1);

    std::error_code failed;
    // A folder that already exists is no error here.
    fs::create_directories(path.parent_path(), failed);
    if (failed) {
        fail(error, platform::NSCocoaErrorDomain, platform::NSFileWriteUnknownError,
             "cannot make the preset folder " + path.parent_path().string() + ": " + failed.message());
        return false;
    }
    auto contents = platform::NSMutableDictionary::dictionary();
    // The state goes in first so that the name and number set next win over entries with the same
    // keys.
    contents->addEntriesFromDictionary(state);
    contents->setObject(*preset.name(), presetNameKey);
    contents->setObject(number, presetNumberKey);
    if (!platform::NSPropertyListSerialization::writePropertyList(platform::Value(contents), path.string(),
                                                                 platform::NSPropertyListFormat::xml, error))
        return false;
    // Set only once the file is written, so a failed save leaves the caller's preset with its old
    // number.
    preset.setNumber(number);
    return true;
}

bool UserPresetStore::remove(const platform::AUAudioUnitPreset& preset, NSError* error) const {
    const auto path = pathFor(preset, error);
    if (!path) return false;
    std::error_code failed;
    // A false result covers both an absent file and a failed removal; the error code tells them
    // apart and picks the code and text below.
    if (!fs::remove(*path, failed)) {
        fail(error, platform::NSCocoaErrorDomain, failed ? platform::NSFileWriteUnknownError : platform::NSFileReadNoSuchFileError,
             failed ? "cannot remove " + *path + ": " + failed.message()
                    : "there is no user preset \"" + *preset.name() + "\" (" + *path + ")");
        return false;
    }
    return true;
}

} // namespace Orvanne::Mox
