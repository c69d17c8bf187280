/*
 * Finds the bundle folder around the running program, a code address or a given URL, and answers
 * questions from the bundle's path and information dictionary. The searches that start from a
 * program path go through bundleContainingProgram, which recognises the folder layout and has
 * Contents/Info.plist read before the bundle is built. The main bundle sits in one slot behind a
 * mutex, filled on first request unless setMainBundle has put one there. An Info.plist that is
 * missing or unusable yields an empty dictionary, not a failure.
 */
#include "platform/nsbundle.h"

#include "platform/nslog.h"
#include "platform/nspropertylistserialization.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace platform {

namespace {

namespace fs = std::filesystem;

bool isFolder(const fs::path& path) {
    // With the error_code overload a missing or unreadable path does not throw; it counts as no
    // folder.
    std::error_code error;
    return fs::is_directory(path, error);
}

// reportMissing: a real bundle without Info.plist deserves a log line; a program outside any
// bundle simply has none.
std::shared_ptr<NSDictionary> readInfoDictionary(const std::string& bundlePath, bool reportMissing) {
    const std::string infoPath = bundlePath + "/Contents/Info.plist";
    NSError error;
    const Value plist = NSPropertyListSerialization::propertyListWithContentsOfFile(infoPath, &error);
    if (plist.isNil()) {
        // Only a missing file can pass silently; one that cannot be read or parsed is logged
        // whatever reportMissing says.
        if (error.code() == NSFileReadNoSuchFileError) {
            if (reportMissing) NSLog("NSBundle: %@ has no Contents/Info.plist: empty information dictionary", bundlePath);
        } else {
            NSLog("NSBundle: %@: empty information dictionary", error.localizedDescription());
        }
        return std::make_shared<NSDictionary>();
    }
    auto dictionary = plist.dictionary();
    // The file parsed, but its root is some other value, such as an array.
    if (!dictionary) {
        NSLog("NSBundle: %@ holds no dictionary: empty information dictionary", infoPath);
        return std::make_shared<NSDictionary>();
    }
    return dictionary;
}

struct MainBundleSlot {
    std::mutex mutex;
    // Null until the first lookup, or after setMainBundle was given null.
    std::shared_ptr<NSBundle> bundle;
};

MainBundleSlot& mainBundleSlot() {
    static MainBundleSlot slot;
    return slot;
}

} // namespace

// A null information dictionary is replaced by an empty one, because executableURL and
// bundleIdentifier dereference info without a test.
NSBundle::NSBundle(std::string bundlePath, std::shared_ptr<NSDictionary> information)
    : path(NSURL(std::move(bundlePath)).path()),
      info(information ? std::move(information) : std::make_shared<NSDictionary>()) {}

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
    auto& slot = mainBundleSlot();
    // Held through the whole lookup, so that threads asking at the same time get one and the same
    // bundle.
    std::lock_guard lock(slot.mutex);
    if (!slot.bundle) {
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/self/exe", error);
        if (error) {
            NSLog("NSBundle: cannot find the running program (%@): the main bundle is the root folder", error.message());
            slot.bundle = std::make_shared<NSBundle>("/", std::make_shared<NSDictionary>());
        } else {
            slot.bundle = bundleContainingProgram(program.string());
        }
    }
    return slot.bundle;
}

// Passing null empties the slot, and the next mainBundle call then looks up the running program
// again.
void NSBundle::setMainBundle(std::shared_ptr<NSBundle> bundle) {
    auto& slot = mainBundleSlot();
    // Declared before the lock so that the old bundle goes away after the lock is released.
    std::shared_ptr<NSBundle> previous;
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.bundle, std::move(bundle));
}

std::shared_ptr<NSBundle> NSBundle::bundleContainingProgram(const std::string& programPath) {
    const fs::path folder = fs::path(programPath).parent_path();
    // /opt/Demo.app/Contents/X/Demo, with X equal to executableFolderName, gives the bundle
    // /opt/Demo.app. Any other layout makes the program's own folder the bundle: /usr/bin/demo
    // gives /usr/bin.
    if (folder.filename() == executableFolderName && folder.parent_path().filename() == "Contents") {
        const std::string bundlePath = folder.parent_path().parent_path().string();
        return std::make_shared<NSBundle>(bundlePath, readInfoDictionary(bundlePath, true));
    }
    return std::make_shared<NSBundle>(folder.string(), readInfoDictionary(folder.string(), false));
}

std::shared_ptr<NSBundle> NSBundle::bundleForAddress(const void* address) {
    Dl_info info{};
    // dladdr returns 0 when the address belongs to no loaded program or library.
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return nullptr;
    std::error_code error;
    fs::path file = info.dli_fname;
    // The program itself may be reported by the name it was started with.
    if (!file.is_absolute() || !fs::exists(file, error)) file = fs::read_symlink("/proc/self/exe", error);
    if (error) return nullptr;
    // Symbolic links are resolved first, since the layout test looks at the names of the real
    // parent folders. If that fails, the unresolved path is used.
    const fs::path canonical = fs::weakly_canonical(file, error);
    return bundleContainingProgram((error ? file : canonical).string());
}

std::shared_ptr<NSBundle> NSBundle::bundleWithURL(const std::shared_ptr<NSURL>& url) {
    // The Contents folder is required here, while a missing Info.plist only costs a log line.
    if (!url || !isFolder(url->path()) || !isFolder(url->path() + "/Contents")) return nullptr;
    return std::make_shared<NSBundle>(url->path(), readInfoDictionary(url->path(), true));
}

std::shared_ptr<NSURL> NSBundle::bundleURL() const { return std::make_shared<NSURL>(path); }

std::shared_ptr<NSURL> NSBundle::builtInPlugInsURL() const {
    auto url = std::make_shared<NSURL>(path + "/Contents/PlugIns");
    return isFolder(url->path()) ? url : nullptr;
}

std::shared_ptr<NSURL> NSBundle::executableURL() const {
    const auto* name = info->objectForKey("CFBundleExecutable").string();
    // A plain file name only: the executable must not lie outside its bundle.
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos) return nullptr;
    // Built from names alone; unlike builtInPlugInsURL, this does not look whether anything exists
    // there.
    return std::make_shared<NSURL>(path + "/Contents/" + executableFolderName + "/" + *name);
}

std::string NSBundle::bundleIdentifier() const {
    const auto* identifier = info->objectForKey("CFBundleIdentifier").string();
    return identifier ? *identifier : std::string();
}

std::string NSBundle::description() const { return "NSBundle <" + path + ">"; }

} // namespace platform
