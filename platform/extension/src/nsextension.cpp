/*
 * Turns an extension folder into audio units. extensionWithContentsOfFolder checks the information
 * dictionary and the files it names without loading code. The first instantiate loads the module
 * through principalCreateFunction, which looks up the principal class in the module's table and
 * keeps the outcome, good or bad, under a mutex. Each instantiate then makes a new principal
 * object, asks it for a unit and returns a pointer that keeps both alive through a shared
 * Instance. Exceptions thrown by the class table function, the create function or the factory are
 * caught and become error text.
 */
#include "platform/nsextension.h"

#include "extensioninfo.h"
#include "viewcontrollerdirectory.h"

#include "platform/auviewcontroller.h"
#include "platform/cfbundle.h"
#include "platform/dispatch.h"
#include "platform/mainthread.h"
#include "platform/nslog.h"
#include "platform/nspropertylistserialization.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

namespace platform {
namespace {

// Joins the three codes as four-character text, for example "aufx dely Demo".
std::string codesText(const AudioComponentDescription& description) {
    return UTCreateStringForOSType(description.componentType) + " " +
           UTCreateStringForOSType(description.componentSubType) + " " +
           UTCreateStringForOSType(description.componentManufacturer);
}

// What a caught exception says.
std::string exceptionText() {
    try {
        // Rethrows the exception being handled in order to learn its type, so this may be called
        // only from within a catch block; elsewhere a bare throw ends the program.
        throw;
    } catch (const std::exception& exception) {
        return std::string("threw: ") + exception.what();
    } catch (...) {
        return "threw an exception";
    }
}

// The information dictionary of the bundle at path, read here rather than by NSBundle, so that a
// missing or broken Info.plist is one problem of this extension and not a log line of its own.
std::shared_ptr<NSDictionary> readInfoDictionary(const std::string& path, std::string& problem) {
    NSError error;
    const Value plist = NSPropertyListSerialization::propertyListWithContentsOfFile(path + "/Contents/Info.plist", &error);
    if (plist.isNil()) {
        // A missing file gets a sentence of its own; other read or parse errors keep the parser's
        // text.
        problem = error.code() == NSFileReadNoSuchFileError ? "it has no Contents/Info.plist"
                                                            : "Contents/Info.plist: " + error.localizedDescription();
        return nullptr;
    }
    // A property list may have another type at its root, such as an array; that gives null here
    // and a problem of its own.
    auto dictionary = plist.dictionary();
    if (!dictionary) problem = "Contents/Info.plist holds no dictionary";
    return dictionary;
}

// One instance made by an extension: the audio unit and the principal object that made it. Hosts
// hold it through references to the audio unit (the aliasing constructor of std::shared_ptr).
struct Instance {
    ~Instance() {
        // The directory entry goes first, while the unit and the controller that identify it still
        // exist.
        if (controller) ViewControllerDirectory::shared().forget(unit.get(), controller);
        // On the main thread the members are simply destroyed in reverse order, which releases the
        // principal before the unit. An empty instance has nothing to hand over.
        if (isMainThread() || (!principal && !unit)) return;
        // Principal objects are view controllers, made of views: they go on the main thread. The
        // audio unit follows, so that it never outlives its controller there.
        dispatch_async(dispatch_get_main_queue(), [principal = std::move(principal), unit = std::move(unit)]() mutable {
            // Reset by hand because the order in which a lambda destroys its captures is not
            // fixed. This is also why the lambda is mutable.
            principal.reset();
            unit.reset();
        });
    }

    std::shared_ptr<AUAudioUnit> unit;
    // Released before the audio unit (members go in reverse order).
    std::shared_ptr<NSObject> principal;
    // Set when the principal is a view controller, null otherwise. It owns nothing and serves as
    // the key for the directory.
    const AUViewController* controller = nullptr;
};

} // namespace

NSExtension::NSExtension(std::shared_ptr<NSBundle> extensionBundle, std::string principalClassName,
                         std::string programPath, std::vector<AudioComponentInfo> audioComponents)
    : bundle(std::move(extensionBundle)), principalClass(std::move(principalClassName)),
      program(std::move(programPath)), components(std::move(audioComponents)) {}

// Stops at the first check that fails, with the reason in problem and null as the answer. The
// problem is cleared at the start, so text from an earlier call does not remain after a success.
std::shared_ptr<NSExtension> NSExtension::extensionWithContentsOfFolder(const std::string& path, std::string& problem) {
    problem.clear();
    auto info = readInfoDictionary(path, problem);
    if (!info) return nullptr;
    auto parsed = readExtensionInfo(*info, problem);
    if (!parsed) return nullptr;
    auto bundle = std::make_shared<NSBundle>(path, std::move(info));
    const auto executable = bundle->executableURL();
    if (!executable) {
        problem = "CFBundleExecutable is missing or is no plain file name";
        return nullptr;
    }
    std::error_code ignored;
    // The error code overload does not throw; a path that cannot be examined counts as missing.
    if (!std::filesystem::is_regular_file(executable->path(), ignored)) {
        problem = "its module " + executable->path() + " is missing";
        return nullptr;
    }
    // Stays empty when the dictionary names no program, which is no error. A program called "tool"
    // is looked for at Contents/x86_64-linux/tool and must be a regular file that this process may
    // execute.
    std::string program;
    if (!parsed->program.empty()) {
        program = path + "/Contents/x86_64-linux/" + parsed->program;
        if (!std::filesystem::is_regular_file(program, ignored) || ::access(program.c_str(), X_OK) != 0) {
            problem = "its program " + program + " is missing or cannot be run";
            return nullptr;
        }
    }
    return std::shared_ptr<NSExtension>(new NSExtension(std::move(bundle), std::move(parsed->principalClass),
                                                        std::move(program), std::move(parsed->components)));
}

// Gives the log and the caller the same sentence. The log flag is for failures that have already
// been logged elsewhere.
void NSExtension::fail(const std::string& problem, NSError* outError, bool log) const {
    const std::string sentence = "audio-unit extension " + bundlePath() + ": " + problem;
    if (log) NSLog("%@", sentence);
    if (outError) *outError = NSError::errorWithDescription(NSOSStatusErrorDomain, kAudioUnitErr_FailedInitialization, sentence);
}

// The mutex is held through the whole load, so a second caller waits and then gets the same
// outcome. A failure is kept too: later calls do not try the module again.
NSExtensionCreateFunction NSExtension::principalCreateFunction(NSError* outError) {
    std::lock_guard lock(loadMutex);
    if (!loadTried) {
        loadTried = true;
        // Fills loadError and answers null; logged once, as the outcome is kept.
        const auto refuse = [this](const std::string& problem, bool log = true) -> NSExtensionCreateFunction {
            fail(problem, &loadError, log);
            return nullptr;
        };
        // Called on the spot, so that a return from any step below becomes the kept value of
        // create.
        create = [&]() -> NSExtensionCreateFunction {
            const CFBundleRef code = CFBundleCreate(kCFAllocatorDefault, bundle->bundleURL());
            const std::string module = bundle->executableURL()->path();
            // CFBundleLoadExecutable logs the loader's reason: that line is this extension's.
            if (!code || !CFBundleLoadExecutable(code)) {
                CFRelease(code);
                // Logs here only when no bundle could be made; otherwise the loader has already
                // written its line.
                return refuse("its module " + module + " does not load", !code);
            }
            // The code stays loaded after the reference is gone.
            const auto getTable = reinterpret_cast<NSExtensionGetClassTableFunction>(
                CFBundleGetFunctionPointerForName(code, NSExtensionGetClassTableName));
            CFRelease(code);
            if (!getTable) return refuse("its module exports no class table (" + std::string(NSExtensionGetClassTableName) + ")");
            const NSExtensionClassTable* table = nullptr;
            try {
                table = getTable();
            } catch (...) {
                return refuse(std::string(NSExtensionGetClassTableName) + " " + exceptionText());
            }
            if (!table) return refuse(std::string(NSExtensionGetClassTableName) + " gave no class table");
            // Checked before classes and count are read, as a table of another version may lay
            // them out differently.
            if (table->version != NSExtensionClassTableVersion)
                return refuse("its class table has layout version " + std::to_string(table->version) + ", not " +
                              std::to_string(NSExtensionClassTableVersion));
            // Entries without a name or a create function are passed over, and the first match
            // wins. A null class list counts as empty.
            for (std::uint32_t i = 0; table->classes && i < table->count; ++i) {
                const NSExtensionClass& entry = table->classes[i];
                if (entry.name && principalClass == entry.name && entry.create) return entry.create;
            }
            return refuse("its class table has no class " + quoted(principalClass) +
                          " (NSExtension.NSExtensionPrincipalClass)");
        }();
    }
    // Copied out on each failing call, so later callers get the reason although it was logged
    // once.
    if (!create && outError) *outError = loadError;
    return create;
}

std::shared_ptr<NSObject> NSExtension::makePrincipalObject(NSError* outError) {
    const NSExtensionCreateFunction createObject = principalCreateFunction(outError);
    if (!createObject) return nullptr;
    std::shared_ptr<NSObject> object;
    try {
        object = createObject();
    } catch (...) {
        fail("its principal class " + quoted(principalClass) + " " + exceptionText(), outError);
        return nullptr;
    }
    if (!object) fail("its principal class " + quoted(principalClass) + " made no object", outError);
    return object;
}

// The Instance exists from the start, so an early return releases whatever was made so far in the
// right order.
std::shared_ptr<AUAudioUnit> NSExtension::instantiate(const AudioComponentDescription& description, NSError* outError) {
    auto instance = std::make_shared<Instance>();
    instance->principal = makePrincipalObject(outError);
    if (!instance->principal) return nullptr;
    auto* factory = dynamic_cast<AUAudioUnitFactory*>(instance->principal.get());
    if (!factory) {
        fail("its principal class " + quoted(principalClass) + " is no AUAudioUnitFactory", outError);
        return nullptr;
    }

    NSError factoryError;
    std::string thrown;
    try {
        instance->unit = factory->createAudioUnitWithComponentDescription(description, &factoryError);
    } catch (...) {
        thrown = " (it " + exceptionText() + ")";
    }
    if (!instance->unit) {
        // Compared with an empty error to see whether the factory gave a reason. If it did, its
        // text ends the sentence; otherwise the exception's text does, as in "(it threw: no
        // memory)", or nothing when it just answered null.
        const bool told = !(factoryError == NSError());
        const std::string problem = "its principal class " + quoted(principalClass) + " gave no audio unit for " +
                                    codesText(description) + (told ? ": " + factoryError.localizedDescription() : thrown);
        fail(problem, outError);
        // The factory's own error reaches the host unchanged.
        if (told && outError) *outError = factoryError;
        return nullptr;
    }

    // Principals that are not view controllers are left out of the directory, and controller stays
    // null, so ~Instance skips the forget.
    if (const auto controller = std::dynamic_pointer_cast<AUViewController>(instance->principal)) {
        instance->controller = controller.get();
        ViewControllerDirectory::shared().remember(instance->unit.get(), controller);
    }
    AUAudioUnit* unit = instance->unit.get();
    // Points at the unit but shares ownership of the Instance, so the last reference to go runs
    // ~Instance.
    return std::shared_ptr<AUAudioUnit>(std::move(instance), unit);
}

} // namespace platform
