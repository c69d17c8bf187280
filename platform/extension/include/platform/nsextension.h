// NSExtension: one audio-unit extension bundle, as the extension runtime sees it.
//
//     <name>.appex/Contents/Info.plist
//         CFBundleExecutable            the module, in Contents/x86_64-linux/
//         CFBundleIdentifier            (optional)
//         NSExtension                   dictionary:
//             NSExtensionPointIdentifier    "com.apple.AudioUnit-UI" or "com.apple.AudioUnit"
//             NSExtensionPrincipalClass     a class name of the module's class table
//             ExtensionProgram              (optional) the program, in Contents/x86_64-linux/, that
//                                           the runtime starts for an instance out of process; it
//                                           calls NSExtensionMain (nsextensionmain.h). Without it
//                                           the extension runs in process only.
//             NSExtensionAttributes         dictionary:
//                 AudioComponents               array of at least one dictionary:
//                     type, subtype, manufacturer   four-character texts
//                     name                          text, "Manufacturer: Name"
//                     version                       whole number, 0 to 4294967295
//
// Life:
//   1. extensionWithContentsOfFolder reads the Info.plist and checks every key above (and that
//      the module file is there); nothing is loaded.
//   2. The first instantiate (or makePrincipalObject) loads the module (CFBundleCreate,
//      CFBundleLoadExecutable), looks up its class table (nsextensionclasstable.h) and the
//      principal class in it. The outcome, good or bad, is kept: the code is loaded once and a
//      broken module is not tried again.
//   3. Each instantiate makes a new principal object, asks it as AUAudioUnitFactory for the audio
//      unit and answers a reference to the audio unit that also keeps the principal object (see
//      instantiate).
//
// Every failure is one sentence that names the bundle: in the NSError of instantiate (domain
// NSOSStatusErrorDomain, code kAudioUnitErr_FailedInitialization unless the factory gave its own)
// and in one log line. A module that does not load is the exception: CFBundleLoadExecutable's
// log line (with the loader's reason) is its line. Exceptions thrown by the module's code are
// caught and reported the same way.
#pragma once

#include "platform/auaudiounit.h"
#include "platform/audiocomponentdescription.h"
#include "platform/audiocomponentregistry.h"
#include "platform/nsbundle.h"
#include "platform/nserror.h"
#include "platform/nsextensionclasstable.h"
#include "platform/nsobject.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The extension points of audio-unit extensions: with and without a user interface.
inline constexpr const char* NSExtensionPointAudioUnitUI = "com.apple.AudioUnit-UI";
inline constexpr const char* NSExtensionPointAudioUnit = "com.apple.AudioUnit";

class NSExtension {
public:
    // The audio-unit extension in the bundle folder at path. Null when it is none: problem then
    // says what is wrong (one sentence, naming the key), or is empty for a well-formed extension
    // of another extension point. [any-thread]
    static std::shared_ptr<NSExtension> extensionWithContentsOfFolder(const std::string& path, std::string& problem);

    NSExtension(const NSExtension&) = delete;
    NSExtension& operator=(const NSExtension&) = delete;

    const std::string& bundlePath() const { return bundle->bundlePath(); }
    std::string bundleIdentifier() const { return bundle->bundleIdentifier(); }
    const std::string& principalClassName() const { return principalClass; }
    // The program to start for an instance out of process; empty when the extension has none.
    const std::string& programPath() const { return program; }
    // The "AudioComponents" entries, in order; never empty.
    const std::vector<AudioComponentInfo>& audioComponents() const { return components; }

    // A new principal object; loads the module the first time. Null, with *outError (when
    // outError is not null), when the module does not load, has no class table or no such class,
    // or the class makes no object. [any-thread]
    std::shared_ptr<NSObject> makePrincipalObject(NSError* outError);

    // A new principal object's audio unit for description: the principal object must adopt
    // AUAudioUnitFactory and its createAudioUnitWithComponentDescription is called on this
    // thread. The answer refers to the audio unit and also keeps the principal object (whose
    // view controller, when it is one, viewControllerForAudioUnit answers) until the last copy of
    // the answer is gone; the principal object is then released on the main thread (handed to the
    // main queue from another thread). Null with *outError (when not null): the failures of
    // makePrincipalObject, a principal object that is no AUAudioUnitFactory, and a factory that
    // gives no audio unit (its error, or kAudioUnitErr_FailedInitialization when it gave none).
    // [any-thread]
    std::shared_ptr<AUAudioUnit> instantiate(const AudioComponentDescription& description, NSError* outError);

private:
    NSExtension(std::shared_ptr<NSBundle> bundle, std::string principalClass, std::string program,
                std::vector<AudioComponentInfo> components);

    // Loads the module and finds the principal class's create function, once; afterwards answers
    // what the first call found.
    NSExtensionCreateFunction principalCreateFunction(NSError* outError);
    // Logs problem and fills *outError with it.
    void fail(const std::string& problem, NSError* outError, bool log = true) const;

    const std::shared_ptr<NSBundle> bundle;
    const std::string principalClass;
    const std::string program;
    const std::vector<AudioComponentInfo> components;

    std::mutex loadMutex; // the members below
    bool loadTried = false;
    NSExtensionCreateFunction create = nullptr;
    NSError loadError;
};

} // namespace platform
