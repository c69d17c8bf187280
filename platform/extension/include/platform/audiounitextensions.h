// The extension runtime: finds audio-unit extensions (<name>.appex bundles, nsextension.h) in the
// install folders (auextensionfolders.h), registers their components with the process's component
// registry, so that AUAudioUnit::instantiateWithComponentDescription makes them in-process as any
// other, and answers the view controller of an audio unit an extension made.
//
//     AudioUnitExtensions::shared().registerExtensions(AUExtensionStandardSearchFolders());
//     AUAudioUnit::instantiateWithComponentDescription(description, 0, [&](auto unit, const NSError* error) {...});
//     auto controller = viewControllerForAudioUnit(unit);   // its editor, null when it has none
//
// Registering. The folders are searched in order, the .appex bundles of one folder in name order.
// Each "AudioComponents" entry of an extension is registered under its type, subtype,
// manufacturer, name and version. Instantiating it starts the extension's program and makes the
// audio unit there (RemoteAudioUnit, remoteaudiounit.h): out of process, one process per audio
// unit. Only a host that asks with kAudioComponentInstantiation_LoadInProcess, or an extension
// without a program, gets the extension's code in its own process (NSExtension::instantiate).
// A component is not registered when
//   - an earlier folder (or an earlier bundle of the same folder) of this search offers it;
//   - the program registered it itself (AUAudioUnit::registerSubclass): the program's stays.
// A later search replaces what an earlier search registered.
//
// Broken extensions. An extension whose Info.plist is missing or wrong (nsextension.h lists the
// keys), whose codes are not four characters or whose module file is missing registers nothing
// and gives one log line and one entry of the search's problems; the others register all the
// same. Faults found only when the code is loaded or run (a module that does not load, no class
// table, no principal class of that name, no factory, no audio unit) are errors of instantiation
// (nsextension.h).
//
// Thread safety: every operation may be called from any thread; searches are serialised.
#pragma once

#include "platform/auaudiounit.h"
#include "platform/auextensionfolders.h"
#include "platform/audiocomponentregistry.h"
#include "platform/auviewcontroller.h"
#include "platform/nsextension.h"
#include "platform/remoteaudiounit.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace platform {

// A component registered from an extension, and where it came from.
struct AUExtensionComponent {
    AudioComponentInfo info;
    std::string bundlePath;
    AUExtensionFolderKind folderKind = AUExtensionFolderKind::extra;
    // Whether its audio units run out of process by default (the extension has a program).
    bool outOfProcess = false;
};

// An extension that registered nothing: its bundle and what is wrong with it.
struct AUExtensionProblem {
    std::string bundlePath;
    std::string problem;
};

struct AUExtensionSearchResult {
    // Components registered by this search.
    std::vector<AUExtensionComponent> registered;
    std::vector<AUExtensionProblem> problems;
};

class AudioUnitExtensions {
public:
    // The process's runtime. [any-thread]
    static AudioUnitExtensions& shared();

    // Searches folders (above) and registers what it finds. [any-thread]
    AUExtensionSearchResult registerExtensions(const std::vector<AUExtensionFolder>& folders);
    // registerExtensions of AUExtensionStandardSearchFolders(). [any-thread]
    AUExtensionSearchResult registerInstalledExtensions();

    // Every component registered from an extension, in the order first registered.
    // [any-thread]
    std::vector<AUExtensionComponent> registeredComponents() const;
    // Where the component of this type, subtype and manufacturer came from; nothing when no
    // extension registered it. [any-thread]
    std::optional<AUExtensionComponent> componentOrigin(const AudioComponentDescription& description) const;

    // The deadlines of the audio units made out of process from now on. [any-thread]
    void setOutOfProcessSettings(const RemoteAudioUnitSettings& settings);
    RemoteAudioUnitSettings outOfProcessSettings() const;

private:
    using Identity = std::tuple<OSType, OSType, OSType>;
    static Identity identityOf(const AudioComponentDescription& description);
    std::shared_ptr<AUAudioUnit> instantiate(const std::shared_ptr<NSExtension>& extension,
                                             const AudioComponentDescription& description,
                                             AudioComponentInstantiationOptions options, NSError* outError);

    mutable std::mutex mutex; // serialises searches; guards the members below
    std::vector<Identity> order;
    std::map<Identity, AUExtensionComponent> origins;
    RemoteAudioUnitSettings remoteSettings;
};

// The view controller of an audio unit that an extension made (its principal object, when that is
// an AUViewController), while a reference to the audio unit from instantiation lives; null for
// any other audio unit. The host's way to ask for an audio unit's editor. [any-thread]
std::shared_ptr<AUViewController> viewControllerForAudioUnit(const std::shared_ptr<AUAudioUnit>& audioUnit);

} // namespace platform
