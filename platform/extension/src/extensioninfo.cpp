/*
 * Turns an extension's information dictionary into an ExtensionInfo, or into nothing and a
 * sentence about the key at fault. The checks go from the outside in: the NSExtension dictionary,
 * its extension point, the principal class, the optional program name, then the component array
 * entry by entry. The first failure ends the read, so a half-filled result is not handed out. The
 * path passed down to the helpers carries an entry's index into their messages.
 */
#include "extensioninfo.h"

#include "platform/nsarray.h"
#include "platform/nsextension.h"

#include <cstdint>
#include <limits>

namespace platform {
namespace {

constexpr const char* extensionKey = "NSExtension";
constexpr const char* attributesPath = "NSExtension.NSExtensionAttributes";
constexpr const char* componentsPath = "NSExtension.NSExtensionAttributes.AudioComponents";

// The text at key of dictionary; null (and problem set) when it is missing, no text or empty.
const std::string* text(const NSDictionary& dictionary, const char* key, const std::string& path, std::string& problem) {
    const std::string* value = dictionary.objectForKey(key).string();
    if (!value || value->empty()) {
        problem = path + "." + key + " is missing or is no text";
        return nullptr;
    }
    return value;
}

// The codes are filled through a table of pointers that runs in step with codeKeys, so both arrays
// must keep the same order: index 1 reads "subtype", writes componentSubType and names that key
// when it fails.
std::optional<AudioComponentInfo> readComponent(const Value& entry, const std::string& path, std::string& problem) {
    const auto dictionary = entry.dictionary();
    if (!dictionary) {
        problem = path + " is no dictionary";
        return std::nullopt;
    }
    AudioComponentInfo component;
    OSType* codes[] = {&component.description.componentType, &component.description.componentSubType,
                       &component.description.componentManufacturer};
    const char* codeKeys[] = {"type", "subtype", "manufacturer"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string* code = text(*dictionary, codeKeys[i], path, problem);
        if (!code) return std::nullopt;
        *codes[i] = UTGetOSTypeFromString(*code);
        // Zero stands for text that gave no code, so it is refused here rather than stored.
        if (*codes[i] == 0) {
            problem = path + "." + codeKeys[i] + " " + quoted(*code) + " is not four characters";
            return std::nullopt;
        }
    }
    const std::string* name = text(*dictionary, "name", path, problem);
    if (!name) return std::nullopt;
    component.name = *name;
    const Value& version = dictionary->objectForKey("version");
    // The range is checked before the cast below narrows the number: 4294967296 would turn into 0
    // and -1 into 4294967295.
    if (version.type() != Value::Type::integer || version.integerValue() < 0 ||
        version.integerValue() > std::numeric_limits<std::uint32_t>::max()) {
        problem = path + ".version is missing or is no whole number from 0 to 4294967295";
        return std::nullopt;
    }
    component.version = static_cast<std::uint32_t>(version.integerValue());
    return component;
}

} // namespace

std::optional<ExtensionInfo> readExtensionInfo(const NSDictionary& info, std::string& problem) {
    // A text left from an earlier read would make the return for another extension point, which
    // sets none, look like a failure.
    problem.clear();
    const auto extension = info.objectForKey(extensionKey).dictionary();
    if (!extension) {
        problem = std::string(extensionKey) + " is missing or is no dictionary";
        return std::nullopt;
    }
    const std::string* point = text(*extension, "NSExtensionPointIdentifier", extensionKey, problem);
    if (!point) return std::nullopt;
    // This comes before the other keys are looked at, so an extension of another kind is not
    // blamed for lacking audio-unit keys.
    if (*point != NSExtensionPointAudioUnitUI && *point != NSExtensionPointAudioUnit) return std::nullopt;

    ExtensionInfo result;
    const std::string* principal = text(*extension, "NSExtensionPrincipalClass", extensionKey, problem);
    if (!principal) return std::nullopt;
    result.principalClass = *principal;
    // An absent key is accepted and leaves program empty, but a present one must be right: "synth"
    // passes, while "bin/synth", ".." and a number end the read.
    if (const Value& program = extension->objectForKey("ExtensionProgram"); !program.isNil()) {
        const std::string* name = program.string();
        if (!name || name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..") {
            problem = std::string(extensionKey) + ".ExtensionProgram is no plain file name";
            return std::nullopt;
        }
        result.program = *name;
    }

    const auto attributes = extension->objectForKey("NSExtensionAttributes").dictionary();
    if (!attributes) {
        problem = std::string(attributesPath) + " is missing or is no dictionary";
        return std::nullopt;
    }
    const auto components = attributes->objectForKey("AudioComponents").array();
    if (!components || components->count() == 0) {
        problem = std::string(componentsPath) + " is missing, no array or empty";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < components->count(); ++i) {
        auto component = readComponent(components->objectAtIndex(i),
                                        std::string(componentsPath) + "[" + std::to_string(i) + "]", problem);
        if (!component) return std::nullopt;
        result.components.push_back(std::move(*component));
    }
    return result;
}

} // namespace platform
