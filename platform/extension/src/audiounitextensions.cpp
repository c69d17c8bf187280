/*
 * Finds .appex folders in the search folders, registers the audio components they declare with the
 * shared component registry, and remembers where each one came from. Creating an instance later
 * runs the factory registered here, which either loads the unit into this process or hands it to
 * RemoteAudioUnit. One mutex guards the origins, their order and the remote settings. A factory
 * takes it only long enough to copy the settings, so it is not held while a unit is created.
 */
#include "platform/audiounitextensions.h"

#include "viewcontrollerdirectory.h"

#include "platform/nslog.h"
#include "platform/remoteaudiounit.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The .appex folders directly inside folder, in name order; none when folder is not there.
std::vector<std::string> extensionFolders(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    // An unreadable folder sets error and skips the loop, and an error in mid-listing ends it with
    // what was found so far; neither throws.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->path().extension() == ".appex" && it->is_directory(ignored)) found.push_back(it->path().string());
    }
    // Directory iteration has no defined order. Sorting makes the choice between two extensions
    // with the same component repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

AudioUnitExtensions& AudioUnitExtensions::shared() {
    // The registered factories capture this, so the object has to outlive its registrations; a
    // function-local static lasts until the program exits.
    static AudioUnitExtensions extensions;
    return extensions;
}

AudioUnitExtensions::Identity AudioUnitExtensions::identityOf(const AudioComponentDescription& description) {
    return {description.componentType, description.componentSubType, description.componentManufacturer};
}

AUExtensionSearchResult AudioUnitExtensions::registerInstalledExtensions() {
    return registerExtensions(AUExtensionStandardSearchFolders());
}

AUExtensionSearchResult AudioUnitExtensions::registerExtensions(const std::vector<AUExtensionFolder>& folders) {
    AUExtensionSearchResult result;
    auto& registry = AudioComponentRegistry::shared();
    // Held for the whole search, so two searches cannot interleave their changes to origins and
    // order.
    std::lock_guard lock(mutex);
    std::set<Identity> found; // in this search
    std::set<std::string> searched;
    for (const AUExtensionFolder& folder : folders) {
        if (!searched.insert(folder.path).second) continue;
        for (const std::string& path : extensionFolders(folder.path)) {
            std::string problem;
            const auto extension = NSExtension::extensionWithContentsOfFolder(path, problem);
            if (!extension) {
                if (problem.empty()) continue; // an extension of another kind
                NSLog("audio-unit extension %@ refused: %@", path, problem);
                result.problems.push_back({path, problem});
                continue;
            }
            for (const AudioComponentInfo& component : extension->audioComponents()) {
                const Identity identity = identityOf(component.description);
                // The first folder in search order wins: a component present in both the user and
                // a system folder is registered from whichever is listed first. The set is new for
                // each call, so a later search can still replace an earlier registration.
                if (!found.insert(identity).second) continue;
                // A component the registry knows but origins does not was registered by someone
                // else and is left alone. One that an earlier search put there passes and is
                // registered anew.
                if (!origins.contains(identity) && registry.componentWithIdentity(component.description)) continue;
                registry.registerComponent(
                    component.description, component.name, component.version,
                    [this, extension](const AudioComponentDescription& description,
                                      AudioComponentInstantiationOptions options, NSError* outError) {
                        return instantiate(extension, description, options, outError);
                    });
                AUExtensionComponent origin{component, path, folder.kind, !extension->programPath().empty()};
                // Has to come before the assignment to origins, which would make contains true and
                // leave order without the identity. A repeated registration keeps its first place
                // in order.
                if (!origins.contains(identity)) order.push_back(identity);
                origins[identity] = origin;
                result.registered.push_back(std::move(origin));
            }
        }
    }
    return result;
}

std::shared_ptr<AUAudioUnit> AudioUnitExtensions::instantiate(const std::shared_ptr<NSExtension>& extension,
                                                          const AudioComponentDescription& description,
                                                          AudioComponentInstantiationOptions options, NSError* outError) {
    // An extension without a program cannot run in a process of its own, so it is loaded here even
    // when the caller did not ask for that.
    if ((options & kAudioComponentInstantiation_LoadInProcess) || extension->programPath().empty())
        return extension->instantiate(description, outError);
    return RemoteAudioUnit::instantiate(extension, description, outOfProcessSettings(), outError);
}

void AudioUnitExtensions::setOutOfProcessSettings(const RemoteAudioUnitSettings& settings) {
    std::lock_guard lock(mutex);
    remoteSettings = settings;
}

RemoteAudioUnitSettings AudioUnitExtensions::outOfProcessSettings() const {
    std::lock_guard lock(mutex);
    return remoteSettings;
}

std::vector<AUExtensionComponent> AudioUnitExtensions::registeredComponents() const {
    std::vector<AUExtensionComponent> components;
    std::lock_guard lock(mutex);
    // at finds each identity, because registerExtensions adds to order and origins under the same
    // lock.
    for (const Identity& identity : order) components.push_back(origins.at(identity));
    return components;
}

std::optional<AUExtensionComponent> AudioUnitExtensions::componentOrigin(const AudioComponentDescription& description) const {
    std::lock_guard lock(mutex);
    const auto found = origins.find(identityOf(description));
    if (found == origins.end()) return std::nullopt;
    return found->second;
}

std::shared_ptr<AUViewController> viewControllerForAudioUnit(const std::shared_ptr<AUAudioUnit>& audioUnit) {
    return audioUnit ? ViewControllerDirectory::shared().controllerFor(audioUnit.get()) : nullptr;
}

} // namespace platform
